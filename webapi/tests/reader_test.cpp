#include "webapi/ApiNamespaces.h"
#include "webapi/tests/LoopbackService.h"
#include "soapTarvix_x002eAPISoapProxy.h"
#include <gtest/gtest.h>
TEST(Dbg, Ping)
{
    LoopbackService service;
    ApiNamespaces ns(service.RootUrl());
    Tarvix_x002eAPISoapProxy proxy(SOAP_C_UTFSTRING);
    ns.Apply(proxy.soap);
    ns1__pingRequestType r;
    int answer = 0;
    int rc = proxy.ping(ns.Endpoint().c_str(), ns.Action("/service/ping").c_str(), &r, answer);
    
    EXPECT_EQ(rc, 0);
}
