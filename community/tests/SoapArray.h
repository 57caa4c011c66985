#pragma once
// Answer records of the service built in a test: a pointer array the soap
// context owns.
#include "soapH.h"

#include <vector>

namespace community_test
{
template <class T> T** Array(struct soap* s, std::vector<T*> items)
{
    T** a = static_cast<T**>(soap_malloc(s, sizeof(T*) * items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        a[i] = items[i];
    return a;
}
} // namespace community_test
