#pragma once
// A test certificate authority and a server certificate it signed, made with
// the openssl command in a folder of the caller's:
//   ca.pem, ca.key      the CA (CN as given)
//   leaf.pem, leaf.key  the server (CN localhost; alternative names
//                       localhost and 127.0.0.1)
//   chain.pem           leaf.pem then ca.pem
// Two TestCa in two folders are two unrelated CAs.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace httptest {

class TestCa {
public:
    explicit TestCa(const std::filesystem::path& dir, const std::string& name = "Test CA") : dir_(dir)
    {
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        command_ = "cd '" + dir.string() + "' && " +
                   "openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=" + name + "' && " +
                   "openssl req" + ec + " -keyout leaf.key -out leaf.csr -subj '/CN=localhost' && " +
                   "echo 'subjectAltName=DNS:localhost,IP:127.0.0.1' > leaf.ext && " +
                   "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                   " -extfile leaf.ext -out leaf.pem -days 2 && "
                   "cat leaf.pem ca.pem > chain.pem";
        ok_ = std::system(("(" + command_ + ") >/dev/null 2>&1").c_str()) == 0;
    }

    bool ok() const { return ok_; }
    // What was run, for a failure message.
    const std::string& command() const { return command_; }
    std::filesystem::path ca() const { return dir_ / "ca.pem"; }
    std::filesystem::path leaf() const { return dir_ / "leaf.pem"; }
    std::filesystem::path leafKey() const { return dir_ / "leaf.key"; }
    std::filesystem::path chain() const { return dir_ / "chain.pem"; }

private:
    std::filesystem::path dir_;
    std::string command_;
    bool ok_ = false;
};

} // namespace httptest
