#pragma once
// The service root URL at run time: the endpoint every request is posted to,
// the URI of the "ns1" namespace and the prefix of every SOAP action. The
// generated layer carries a placeholder; this table replaces it.
#include <stdsoap2.h>

#include <string>
#include <string_view>

class ApiNamespaces
{
public:
    // rootUrl: scheme, host and path ending in "/" (a missing "/" is added).
    explicit ApiNamespaces(std::string rootUrl);
    ApiNamespaces(const ApiNamespaces&) = delete;
    ApiNamespaces& operator=(const ApiNamespaces&) = delete;

    // Installs the table in a context. The table must outlive the context.
    void Apply(struct soap* soap) const;

    const std::string& Endpoint() const { return m_root; }
    // The SOAP action of an operation path such as "/service/ping".
    std::string Action(std::string_view path) const;
    bool IsHttps() const;

private:
    std::string m_root;
    Namespace m_table[6];
};
