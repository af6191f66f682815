#pragma once
// Url: a URL value over one libcurl URL handle. All parsing, escaping and
// composing is libcurl's. A Url is in one of three states:
//   empty   a fresh handle without parts (from a null or empty text)
//   parsed  a handle holding the parts (parsed, or set part by part)
//   failed  no handle; the constructor's parse was refused (see errorString)
// On a failed Url every getter gives an empty text or 0 and every setter is
// ignored; setters libcurl refuses leave their part unset. Nothing throws.
// A URL that may carry credentials is logged only as toMaskedString().
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "PasswordMask.h"

class Url {
public:
    // Texts without a scheme get one guessed; schemes libcurl cannot fetch
    // are accepted.
    static constexpr unsigned PARSE_FLAGS = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;
    static constexpr const char* PASSWORD_MASK = VLQ::kPasswordMask;

    explicit Url(const char* text = nullptr);
    explicit Url(const std::string& text);
    explicit Url(std::string_view text);
    Url(const Url& other);
    // Takes a duplicate of the other's handle; keeps its own parse result.
    Url& operator=(const Url& other);
    ~Url();

    // A handle with a scheme and a host.
    bool isValid() const;
    // Both handles exist and the full texts are equal.
    bool operator==(const Url& other) const;
    // Either handle is missing, or the full texts differ: a failed Url is
    // unequal to everything, itself included.
    bool operator!=(const Url& other) const;
    bool sameHost(const Url& other) const;

    // A part read with libcurl's flags; empty on any error.
    std::string getPart(CURLUPart part, unsigned flags) const;
    std::string toString() const;
    std::string getScheme() const;
    // The host as libcurl gives it (an IPv6 host with its brackets).
    std::string getHost() const;
    // Decoded user and password; empty when absent.
    std::string getUser() const;
    std::string getPassword() const;
    // The port number, 0 when absent or not a number up to 65535.
    unsigned getPort() const;
    unsigned getPort(unsigned flags) const;
    // The port, or the scheme's default port when none is given.
    unsigned getEffectivePort() const;
    // libcurl's text for the constructor's parse result.
    std::string errorString() const;

    void setScheme(const std::string& scheme);
    // A host holding "%" outside brackets is left unset (see Url.cpp).
    void setHost(const std::string& host);
    // 0 removes the port.
    void setPort(unsigned port);
    // Both escaped; nothing without a user, no password when it is empty.
    void setCredentials(const std::string& user, const std::string& password);
    void stripCredentials();
    // Leaves scheme, host and port.
    void stripToOrigin();
    // Appends one path segment as given (the caller trims and checks it),
    // with a "/" before it unless the path already ends in one. The new full
    // text, or empty when the path could not be read or set.
    std::string appendPath(const std::string& segment);

    // The full text with the password shown as PASSWORD_MASK and every control
    // byte escaped (VLQ::escapeControlBytes): the text a line shows, in which
    // a user name or host as given cannot start a line of its own.
    std::string toMaskedString() const;

    // Percent-encoding of every byte but letters, digits and "-._~"; empty
    // for texts of 2^31 bytes or more and on failure.
    static std::string escape(const std::string& text);
    // Percent sequences decoded; empty for texts of 2^31 bytes or more and on
    // failure.
    static std::string unescape(const std::string& text);

    // The host as a URL takes it: a bare IPv6 address in brackets, any other
    // host unchanged.
    static std::string bracketHost(const std::string& host);
    // "https://host[:port]/": a bare IPv6 address is bracketed, the port is
    // written only when it is neither 0 nor defaultPort. An empty host gives
    // an empty Url.
    static Url fromHttpsHost(const std::string& host, unsigned port, unsigned defaultPort);

    // The text without its trailing "/"s.
    static std::string trimTrailingSlashes(std::string text);
    // The text without its leading and trailing "/"s.
    static std::string trimSlashes(const std::string& text);

private:
    void parse(const char* text);
    void setPart(CURLUPart part, const char* value, unsigned flags);

    CURLU* handle_;
    CURLUcode lastError_;
};
