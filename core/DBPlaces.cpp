// Places, areas and addresses: the link between the directory and the map.
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/Sql.h"

#include <charconv>

namespace
{
// Firm ids reach the statement text only as integers parsed back from the
// texts; anything else is dropped.
std::string IdList(const std::set<std::string>& ids)
{
    std::set<std::string> clean;
    for (const std::string& id : ids)
    {
        int32_t v = 0;
        // Leading zeros and duplicates fold together, and a minus sign is accepted. For example,
        // {"007","7","-3","12a",""} keeps only the ids -3 and 7.
        auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
        if (ec == std::errc() && end == id.data() + id.size() && !id.empty())
            clean.insert(std::to_string(v));
    }
    return JoinSet(clean, ",");
}
} // namespace

// Adds one address guid and firm pair per row to addressIds and firmByAddress. firmByAddress is
// cleared first, but addressIds keeps what it held. A single area guid is bound into the query.
// Several area guids are filtered here after reading, and an empty area applies no filter. The
// firm ids replace the "###" mark in the statement text.
bool CDBWrapper::GetOfficeGuids(const std::set<std::string>& firmIds, const std::set<std::string>& area,
                                std::set<std::string>& addressIds,
                                std::multimap<std::string, std::string>& firmByAddress)
{
    firmByAddress.clear();
    const bool oneArea = area.size() == 1;
    std::string text = oneArea ? sql::kOfficeGuidsInArea : sql::kOfficeGuids;
    ReplaceAll(text, "###", IdList(firmIds));
    Statement st(m_sqlite, text);
    if (oneArea)
        st.Bind(1, *area.begin());
    while (st.Step())
    {
        // Rows with a null address guid are skipped.
        if (st.IsNull(0))
            continue;
        const std::string guid = st.Text(0);
        const std::string firm = st.Text(1);
        if (area.size() > 1 && !area.count(guid))
            continue;
        addressIds.insert(guid);
        firmByAddress.emplace(guid, firm);
    }
    return true;
}

// Tries a place, then a stop, then the address tables. Returns false for an empty guid or when
// none of them finds a row. A place that also exists as an address falls through; the clears below
// then drop what GetPlaceInfo pushed, so the address data replaces it.
bool CDBWrapper::GetAddressInfo(std::string guid, int32_t stopId, AddressInfo& info)
{
    if (guid.empty())
        return false;
    if (GetPlaceInfo(guid, info) && !AddressExists(guid))
        return true;
    if (GetStopAddressInfo(guid, stopId, info))
        return true;
    info.streetNames.clear();
    info.houseNames.clear();
    info.street.clear();
    info.title.clear();
    const std::string id = GuidNormalization(guid);
    Statement st(*this, sql::kAddressInfo, Statement::Lookup{});
    st.Bind(1, id);
    bool found = false;
    // With several rows, each non-null street and house is collected in order, while street and
    // house keep the first one. The other fields end with the last non-null value. house is not
    // cleared above, so a house already in info is kept. Title and stop routes are read only for
    // object types 29 to 31.
    while (st.Step())
    {
        found = true;
        info.objectType = st.Int(0);
        if (!st.IsNull(1))
        {
            info.streetNames.push_back(st.Text(1));
            if (info.street.empty())
                info.street = st.Text(1);
        }
        if (!st.IsNull(2))
        {
            info.houseNames.push_back(st.Text(2));
            if (info.house.empty())
                info.house = st.Text(2);
        }
        if (!st.IsNull(3))
            info.city = st.Text(3);
        if (!st.IsNull(4))
            info.district = st.Text(4);
        if (!st.IsNull(5))
            info.subdistrict = st.Text(5);
        if (!st.IsNull(6))
            info.levels = st.Int(6);
        if (!st.IsNull(7))
            info.postIndex = st.Text(7);
        if (!st.IsNull(8))
            info.streetTypeShort = st.Text(8);
        if (info.objectType >= 29 && info.objectType <= 31)
        {
            info.title = st.Text(9);
            info.stopRoutes = st.Text(10);
        }
    }
    return found;
}

bool CDBWrapper::AddressExists(std::string guid)
{
    Statement st(*this, sql::kAddressExists, Statement::Lookup{});
    st.Bind(1, GuidNormalization(guid));
    // True only when the first row's count is positive; no row gives false.
    return st.Step() && st.Int(0) > 0;
}

bool CDBWrapper::placeNamesKeptEnabled = true;

// Reads the whole place-name table on the first call and returns the cached map after that. The
// flag is set before the query, so an empty read is not retried.
const std::map<std::string, std::string>& CDBWrapper::PlaceNames()
{
    if (!m_placeNamesRead)
    {
        m_placeNamesRead = true;
        // In the order a search by guid meets them: the first of a guid stays.
        Statement st(*this, sql::kPlaceNames, Statement::Lookup{});
        while (st.Step())
            if (sqlite3_column_type(st.Handle(), 0) == SQLITE_TEXT) // what a bound text can equal
                m_placeNames.emplace(st.Text(0), st.Text(1));
    }
    return m_placeNames;
}

// Looks the normalized guid up in the cached names, or with one query per call when
// placeNamesKeptEnabled is false. On success the title is also made the street, and is appended as
// a street name paired with an empty house name; the object type is set to 27. On failure info is
// left untouched.
bool CDBWrapper::GetPlaceInfo(std::string guid, AddressInfo& info)
{
    if (guid.empty())
        return false;
    const std::string id = GuidNormalization(guid);
    if (placeNamesKeptEnabled)
    {
        const std::map<std::string, std::string>& places = PlaceNames();
        const auto it = places.find(id);
        if (it == places.end())
            return false;
        info.title = it->second;
    }
    else
    {
        Statement st(*this, sql::kPlaceInfo, Statement::Lookup{});
        st.Bind(1, id);
        if (!st.Step())
            return false;
        info.title = st.Text(0);
    }
    info.street = info.title;
    info.streetNames.push_back(info.title);
    info.houseNames.emplace_back();
    info.objectType = 27;
    return true;
}

namespace
{
// Copies the stop's name, type, routes and id, and also uses the name as the street.
template <class Statement> void FillStop(Statement& st, AddressInfo& info)
{
    info.title = st.Text(0);
    info.street = info.title;
    info.objectType = st.Int(1);
    info.stopRoutes = st.Text(2);
    info.stopId = st.Int(3);
}
} // namespace

// Looks up the stop id first and falls back to the guid only when the id gives no row. With
// several rows, the last one read fills info.
bool CDBWrapper::GetStopAddressInfo(std::string guid, int32_t stopId, AddressInfo& info)
{
    if (guid.empty())
        return false;
    const std::string id = GuidNormalization(guid);
    bool found = false;
    {
        Statement st(*this, sql::kStopAddressById, Statement::Lookup{});
        st.Bind(1, stopId);
        while (st.Step())
        {
            FillStop(st, info);
            found = true;
        }
    }
    return found || GetStopAddressInfoByGoid(id, info);
}

bool CDBWrapper::GetStopAddressInfoByGoid(std::string guid, AddressInfo& info)
{
    Statement st(*this, sql::kStopAddressByGoid, Statement::Lookup{});
    st.Bind(1, GuidNormalization(guid));
    bool found = false;
    while (st.Step())
    {
        FillStop(st, info);
        found = true;
    }
    return found;
}

// out is cleared first, and withWholeFirm puts an entry with id 0 at the front. Rows whose column
// 1 equals 1 are left out; the others read as "column 2, column 3".
bool CDBWrapper::GetOfficeAddressList(int32_t idBranch, bool withWholeFirm, std::vector<CIdText>& out)
{
    out.clear();
    if (withWholeFirm)
        out.push_back(CIdText{0, "Ко всей организации"});
    Statement st(m_sqlite, sql::kOfficeAddressList);
    st.Bind(1, idBranch);
    while (st.Step())
    {
        if (st.Int(1) == 1)
            continue;
        out.push_back(CIdText{st.Int(0), st.Text(2) + ", " + st.Text(3)});
    }
    return true;
}

namespace
{
// Binds guid as given, without GuidNormalization. Each row's id is added to out, which keeps its
// earlier ids.
template <class Statement> void CollectIds(Statement& st, const std::string& guid, std::set<int32_t>& out)
{
    st.Bind(1, guid);
    while (st.Step())
        out.insert(st.Int(0));
}
} // namespace

bool CDBWrapper::GetBranchIdsAtAddress(std::string guid, std::set<int32_t>& out)
{
    Statement st(m_sqlite, sql::kGetBranchIdsAtAddress);
    CollectIds(st, guid, out);
    return true;
}

bool CDBWrapper::GetBranchIdsOnStreet(std::string guid, std::set<int32_t>& out)
{
    Statement st(m_sqlite, sql::kGetBranchIdsOnStreet);
    CollectIds(st, guid, out);
    return true;
}

bool CDBWrapper::GetBranchIdsInSubdistrict(std::string guid, std::set<int32_t>& out)
{
    Statement st(m_sqlite, sql::kGetBranchIdsInSubdistrict);
    CollectIds(st, guid, out);
    return true;
}

bool CDBWrapper::GetBranchIdsInDistrict(std::string guid, std::set<int32_t>& out)
{
    Statement st(m_sqlite, sql::kGetBranchIdsInDistrict);
    CollectIds(st, guid, out);
    return true;
}

bool CDBWrapper::GetBranchIdsInOkrug(std::string guid, std::set<int32_t>& out)
{
    Statement st(m_sqlite, sql::kGetBranchIdsInOkrug);
    CollectIds(st, guid, out);
    return true;
}

bool CDBWrapper::GetServiceAreaGuids(int32_t idService, std::vector<std::string>& out)
{
    Statement st(m_sqlite, sql::kServiceAreaGuids);
    st.Bind(1, idService);
    while (st.Step())
        out.push_back(st.Text(0));
    return true;
}

// The same id is bound to both parameters; 0 means no row was found.
int32_t CDBWrapper::GetObjectType(std::string guid)
{
    const std::string id = GuidNormalization(guid);
    Statement st(m_sqlite, sql::kObjectType);
    st.Bind(1, id);
    st.Bind(2, id);
    return st.Step() ? st.Int(0) : 0;
}

// Appends the normalized guid itself first, then the guids the query returns; out is not cleared.
bool CDBWrapper::GetStreetAddressGuids(std::string guid, std::vector<std::string>& out)
{
    const std::string id = GuidNormalization(guid);
    out.push_back(id);
    Statement st(m_sqlite, sql::kStreetAddressGuids);
    st.Bind(1, id);
    while (st.Step())
        out.push_back(st.Text(0));
    return true;
}
