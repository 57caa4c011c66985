#include "webapi/ApiNamespaces.h"

// The runtime library wants a default table; every context of ours gets its own.
#include "Tarvix_x002eAPISoap.nsmap"

#include <strings.h>

ApiNamespaces::ApiNamespaces(std::string rootUrl) : m_root(std::move(rootUrl))
{
    if (m_root.empty() || m_root.back() != '/')
        m_root.push_back('/');
    // SOAP 1.1 is written; SOAP 1.2 and any W3C schema year are accepted on input.
    m_table[0] = {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/",
                  "http://www.w3.org/*/soap-envelope", nullptr};
    m_table[1] = {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/",
                  "http://www.w3.org/*/soap-encoding", nullptr};
    m_table[2] = {"xsi", "http://www.w3.org/2001/XMLSchema-instance",
                  "http://www.w3.org/*/XMLSchema-instance", nullptr};
    m_table[3] = {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr};
    m_table[4] = {"ns1", m_root.c_str(), nullptr, nullptr};
    m_table[5] = {nullptr, nullptr, nullptr, nullptr};
}

void ApiNamespaces::Apply(struct soap* soap) const
{
    soap_set_namespaces(soap, m_table);
}

std::string ApiNamespaces::Action(std::string_view path) const
{
    std::string action = m_root;
    action.pop_back();
    action.append(path);
    return action;
}

bool ApiNamespaces::IsHttps() const
{
    return strncasecmp(m_root.c_str(), "https://", 8) == 0;
}
