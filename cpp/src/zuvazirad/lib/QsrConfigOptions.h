#pragma once
// QsrConfigOptions: the option set that says how a monitoring point reaches
// the management server (QSR): the Comms, Data and Content Endpoints, the QSR
// address, alternate ports and protocol, TLS use, the gRPC certificate and
// deadline, the site key, connection relays, the job timeout and the base URL
// for update checks. Read from "qsr.config" and the command line.
//
// Like every option set it owns its ParamDefs and values: getParamDefs lists
// the options a program registers (tunnel-server-addr is kept out, so no
// program knows it), and onOption validates and stores one occurrence of an
// option. A refused value writes an "Error: " line to the plain error log and
// throws VLQ::AbortApp (a password in a refused endpoint value is masked);
// what was stored before the refused value stays, but a refused endpoint
// value leaves its record as it was. Scalars keep the last
// value given; the port and relay lists grow with every occurrence.
//
// The values are public: programs read them directly after parsing.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <ace/Time_Value.h>

#include "EnumCallHomeProto.h"
#include "HostAddr.h"
#include "ProgOptions.h"

class QsrConfigOptions {
public:
    using ParamDef = VLQ::ProgOptImpl::ParamDef;

    static constexpr uint16_t kDefaultEndpointPort = 443;

    // One service endpoint. It counts as set once a valid value was given
    // for it; then name is "comms", "data" or "content".
    struct Endpoint {
        std::string name;
        std::string host;
        uint16_t port = kDefaultEndpointPort;

        bool isSet() const { return !name.empty(); }
    };

    // Positions in endpoints.
    enum EndpointIndex : size_t { CommsIndex = 0, DataIndex = 1, ContentIndex = 2, EndpointCount = 3 };

    // The build's default base URL for update checks (an https URL).
    static const char* const kDefaultBaseUpdateCheckUrl;

    QsrConfigOptions();

    // Copies of the ParamDefs a program registers, in listing order:
    // qsr-address, qsr-ports, comms-endpoint, data-endpoint, content-endpoint,
    // qsr-protocol, ssl, grpc-cert, site-key, connection-relay-addresses,
    // job-timeout, base-update-check-url, welcome-url, grpc-deadline.
    std::vector<ParamDef> getParamDefs() const;

    // True when def is one of this set's options (tunnel-server-addr
    // included): the value is then validated and stored (tunnel-server-addr
    // and welcome-url values are dropped). Throws VLQ::AbortApp for a refused
    // value. False, with nothing changed, for any other option.
    bool onOption(const ParamDef& def, const std::string& value);

    // The base update check URL; *given (when not null) tells whether an
    // option set it rather than the build's default standing.
    std::string getBaseUpdateCheckUrl(bool* given = nullptr) const;

    const Endpoint& getCommsEndpoint() const { return endpoints[CommsIndex]; }
    const Endpoint& getDataEndpoint() const { return endpoints[DataIndex]; }
    const Endpoint& getContentEndpoint() const { return endpoints[ContentIndex]; }

private:
    ParamDef commsEndpointDef;
    ParamDef dataEndpointDef;
    ParamDef contentEndpointDef;
    ParamDef qsrAddressDef;
    ParamDef qsrPortsDef;
    ParamDef qsrProtocolDef;
    ParamDef sslDef;
    ParamDef grpcCertDef;
    ParamDef siteKeyDef;
    ParamDef connectionRelayAddressesDef;
    ParamDef jobTimeoutDef;
    ParamDef baseUpdateCheckUrlDef;
    ParamDef tunnelServerAddrDef;
    ParamDef welcomeUrlDef;
    ParamDef grpcDeadlineDef;

public:
    std::string qsrAddress;
    std::list<uint16_t> qsrPorts;             // each port once, latest occurrence last
    std::vector<Endpoint> endpoints = std::vector<Endpoint>(EndpointCount); // Comms, Data, Content
    int grpcDeadline = 30;                    // seconds, 1 to 60
    bool grpcDeadlineGiven = false;
    EnumCallHomeProto protocol;               // -1 until an option names one
    bool ssl = true;
    std::string grpcCert;
    std::string siteKey;
    bool siteKeyGiven = false;
    std::list<HostAddr> relays;               // text as written, address not resolved
    ACE_Time_Value jobTimeout{86400};         // at least 86400 s
    std::string baseUpdateCheckUrl;
    bool baseUpdateCheckUrlIsDefault = true;

private:
    void onCommsEndpoint(const std::string& value);
    void onDataEndpoint(const std::string& value);
    void onContentEndpoint(const std::string& value);
    void parseEndpoint(const std::string& value, const char* name, EndpointIndex index);
    void onQsrAddress(const std::string& value);
    void onCallHomeAltPorts(const std::string& value);
    void onCallHomeProto(const std::string& value);
    void onIsSsl(const std::string& value);
    void onGrpcCert(const std::string& value);
    void onSiteKey(const std::string& value);
    void onConnectionRelayAddresses(const std::string& value);
    void onJobTimeout(const std::string& value);
    void onBaseUpdateCheckURL(const std::string& value);
    void onGrpcDeadline(const std::string& value);
    void ignoreValue(const std::string& value);
};
