// The demo city's directory database: every table the directory queries read,
// in the column order of the queries that read by position, with the
// full-text tables indexed through the program's own tokenizer.
#include "tools/democity/Writers.h"

#include "core/FtsFolding.h"
#include "platform/base/paths.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace democity
{
namespace
{
// Every table is created in one script, and each column order here is a contract: Insert binds
// values by position with a plain VALUES list, so each row built below must list exactly these
// columns in this order. For example, map_address has 15 columns, matching Insert("map_address",
// 15, ...). The full-text tables are created on a connection that already has the program's
// tokenizer registered, because WriteDirectoryDatabaseFile registers it before Run.
const char* const kSchema = R"(
CREATE TABLE db_info (MainCityId INTEGER, MainCityName TEXT);
CREATE TABLE db_branch (id_branch INTEGER PRIMARY KEY, id_firm_group INTEGER, id_city INTEGER, name TEXT,
  alias TEXT, keywords TEXT, keywords_merged TEXT, priority INTEGER, info TEXT, num_offices INTEGER,
  office_guids TEXT);
CREATE TABLE db_office (id_office INTEGER PRIMARY KEY, id_branch INTEGER, id_address INTEGER, name TEXT,
  room TEXT, info TEXT, ord INTEGER, main INTEGER);
CREATE TABLE dbl_office (id_office INTEGER, idr INTEGER, ord INTEGER);
CREATE TABLE db_rub (idr INTEGER PRIMARY KEY, id_parent INTEGER, id_city INTEGER, istag INTEGER, name TEXT,
  alias TEXT);
CREATE TABLE db_service (id_service INTEGER PRIMARY KEY, id_office INTEGER, name TEXT, description TEXT,
  idr INTEGER, own_contacts INTEGER, ord INTEGER);
CREATE TABLE db_service_address (id_service INTEGER, id_address INTEGER);
CREATE TABLE db_phones (id_phone INTEGER PRIMARY KEY, id_service INTEGER, phone TEXT, type TEXT,
  phone_shown TEXT, comment TEXT, ord INTEGER);
CREATE TABLE db_http (id_service INTEGER, http TEXT, masked TEXT, info TEXT, ord INTEGER);
CREATE TABLE db_email (id_service INTEGER, email TEXT, info TEXT, ord INTEGER);
CREATE TABLE db_intervals (id_service INTEGER, [begin] INTEGER, [end] INTEGER, day INTEGER,
  id_interval_type INTEGER);
CREATE TABLE db_banners (id_banner INTEGER PRIMARY KEY, banner BLOB, extension TEXT, type INTEGER);
CREATE TABLE dbl_banner_branch (id_banner INTEGER, id_branch INTEGER, type INTEGER);
CREATE TABLE db_articles (id_article INTEGER PRIMARY KEY, id_branch INTEGER, article BLOB);
CREATE TABLE db_startup_banners (id_banner INTEGER PRIMARY KEY, banner BLOB, article BLOB);
CREATE TABLE map_address (id_address INTEGER PRIMARY KEY, guid TEXT, type INTEGER, id_street INTEGER,
  id_city INTEGER, id_district INTEGER, id_subdistrict INTEGER, id_okrug INTEGER, id_region INTEGER,
  id_subregion INTEGER, house_addr TEXT, levels INTEGER, postindex TEXT, stop_name TEXT, stop_routes TEXT);
CREATE TABLE map_street (id_street INTEGER PRIMARY KEY, name TEXT, id_street_type INTEGER);
CREATE TABLE map_street_type (id_street_type INTEGER PRIMARY KEY, shortname TEXT, name TEXT);
CREATE TABLE map_city (id_city INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE map_district (id_district INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE map_subdistrict (id_subdistrict INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE map_okrug (id_okrug INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE map_addr_relation (id_city_src INTEGER, id_city_rel INTEGER);
CREATE TABLE dv_stops (id INTEGER PRIMARY KEY, goid TEXT, name TEXT, type INTEGER, routes TEXT, id_city INTEGER);
CREATE TABLE dv_routes (id INTEGER PRIMARY KEY, goid TEXT, name TEXT, type INTEGER, direction INTEGER,
  stops TEXT);
CREATE VIRTUAL TABLE fts_branch USING fts3(id_branch, id_city, name, alias, keywords, info, tokenize=simple);
CREATE VIRTUAL TABLE fts_keywords USING fts3(keyword, id_branch, id_city, tokenize=simple);
CREATE VIRTUAL TABLE fts_tags USING fts3(name, idr, tokenize=simple);
CREATE VIRTUAL TABLE fts_rub USING fts3(name, alias, idr, id_city, tokenize=simple);
CREATE VIRTUAL TABLE fts_address USING fts3(id_address, id_city, guid, name, alias, aliases, street_name, number,
  tokenize=simple);
CREATE VIRTUAL TABLE fts_stops USING fts3(guid, name, type, id_city, tokenize=simple);
CREATE VIRTUAL TABLE fts_routes USING fts3(guid, name, id_city, tokenize=simple);
CREATE VIRTUAL TABLE fts_district USING fts3(id_address, id_city, guid, name, alias, tokenize=simple);
CREATE VIRTUAL TABLE fts_okrug USING fts3(id_address, id_city, guid, name, alias, tokenize=simple);
CREATE VIRTUAL TABLE fts_subdistrict USING fts3(id_address, id_city, guid, name, alias, tokenize=simple);
CREATE VIRTUAL TABLE fts_places USING fts3(id_address, id_city, guid, name, alias, tokenize=simple);
CREATE VIRTUAL TABLE fts_street USING fts3(id_address, id_city, guid, name, alias, aliases, id_street_type,
  tokenize=simple);
)";

// Run executes this only after every row has been inserted, so the inserts do not have to update
// these indexes row by row.
const char* const kIndexes = R"(
CREATE INDEX db_branch_city ON db_branch (id_city);
CREATE INDEX db_office_branch ON db_office (id_branch);
CREATE INDEX db_office_address ON db_office (id_address);
CREATE INDEX dbl_office_office ON dbl_office (id_office);
CREATE INDEX dbl_office_idr ON dbl_office (idr);
CREATE INDEX db_rub_parent ON db_rub (id_parent);
CREATE INDEX db_service_office ON db_service (id_office);
CREATE INDEX db_service_idr ON db_service (idr);
CREATE INDEX db_service_address_service ON db_service_address (id_service);
CREATE INDEX db_service_address_address ON db_service_address (id_address);
CREATE INDEX db_phones_service ON db_phones (id_service);
CREATE INDEX db_phones_phone ON db_phones (phone);
CREATE INDEX db_http_service ON db_http (id_service);
CREATE INDEX db_email_service ON db_email (id_service);
CREATE INDEX db_intervals_service ON db_intervals (id_service);
CREATE INDEX dbl_banner_branch_branch ON dbl_banner_branch (id_branch);
CREATE INDEX dbl_banner_branch_banner ON dbl_banner_branch (id_banner);
CREATE INDEX db_articles_branch ON db_articles (id_branch);
CREATE INDEX map_address_guid ON map_address (guid);
CREATE INDEX map_address_street ON map_address (id_street);
CREATE INDEX map_address_district ON map_address (id_district);
CREATE INDEX map_address_subdistrict ON map_address (id_subdistrict);
CREATE INDEX map_address_okrug ON map_address (id_okrug);
CREATE INDEX dv_stops_goid ON dv_stops (goid);
CREATE INDEX dv_routes_goid ON dv_routes (goid);
)";

using Value = std::variant<std::nullptr_t, int, std::string>;

// Wraps one prepared INSERT that is reused for every row of a table. If prepare fails, m_st stays
// null and the message is kept, so every Row and BlobRow call then returns false. The statement is
// finalized when the Inserter goes out of scope.
class Inserter
{
public:
    Inserter(sqlite3* db, const std::string& sql) : m_db(db)
    {
        // A length of -1 makes SQLite read the SQL up to its terminating NUL.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_st, nullptr) != SQLITE_OK)
            m_error = sqlite3_errmsg(db);
    }
    ~Inserter() { sqlite3_finalize(m_st); }
    // Binds values[i] to parameter i+1, choosing NULL, integer or text from the variant
    // alternative it holds, then steps once. It returns false and keeps SQLite's message when the
    // step does not complete.
    bool Row(const std::vector<Value>& values)
    {
        if (!m_st)
            return false;
        // Reset lets the same statement step again, but it does not clear earlier bindings. Every
        // call must therefore pass one value per parameter, or trailing parameters keep the
        // previous row's values.
        sqlite3_reset(m_st);
        for (size_t i = 0; i < values.size(); ++i)
        {
            // SQLite parameters are 1-based, so values[0] binds ?1.
            const int n = int(i) + 1;
            if (std::holds_alternative<std::nullptr_t>(values[i]))
                sqlite3_bind_null(m_st, n);
            else if (const int* v = std::get_if<int>(&values[i]))
                sqlite3_bind_int(m_st, n, *v);
            else
            {
                const std::string& s = std::get<std::string>(values[i]);
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary strings in the
                // caller's vector may be destroyed once binding is done.
                sqlite3_bind_text(m_st, n, s.data(), int(s.size()), SQLITE_TRANSIENT);
            }
        }
        // An INSERT finishes with SQLITE_DONE. Any other code, such as a duplicate primary key,
        // counts as a failure.
        if (sqlite3_step(m_st) != SQLITE_DONE)
        {
            m_error = sqlite3_errmsg(m_db);
            return false;
        }
        return true;
    }
    // Pictures and articles go in as blobs whatever their bytes.
    bool BlobRow(const std::vector<Value>& values, const std::vector<int>& blobColumns)
    {
        // Same flow as Row, but a string goes in as a blob when its 1-based parameter number is
        // listed in blobColumns. For example, {2} makes values[1] a blob.
        if (!m_st)
            return false;
        sqlite3_reset(m_st);
        for (size_t i = 0; i < values.size(); ++i)
        {
            const int n = int(i) + 1;
            bool blob = false;
            for (int c : blobColumns)
                blob = blob || c == n;
            // Integers first, then blob strings, then text strings; a nullptr value falls through
            // to NULL.
            if (const int* v = std::get_if<int>(&values[i]))
                sqlite3_bind_int(m_st, n, *v);
            else if (const std::string* s = std::get_if<std::string>(&values[i]); s && blob)
                sqlite3_bind_blob(m_st, n, s->data(), int(s->size()), SQLITE_TRANSIENT);
            else if (s)
                sqlite3_bind_text(m_st, n, s->data(), int(s->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(m_st, n);
        }
        if (sqlite3_step(m_st) != SQLITE_DONE)
        {
            m_error = sqlite3_errmsg(m_db);
            return false;
        }
        return true;
    }
    // Empty until a prepare or a step fails. Callers read it to find which statement failed.
    const std::string& Error() const { return m_error; }

private:
    // Borrowed connection: the Inserter reads error messages from it but never closes it.
    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
    std::string m_error;
};

// Comma-separated decimal ids, e.g. {3, 7, 12} gives "3,7,12". An empty list gives an empty
// string, not NULL. Used for stop route lists and route stop lists.
std::string Join(const std::vector<int>& ids)
{
    std::string s;
    for (int id : ids)
        s += (s.empty() ? "" : ",") + std::to_string(id);
    return s;
}

// Writes the whole model through one connection inside a single transaction. Each step returns
// bool and stores its message in m_error, so the && chain in Run stops at the first failure.
class Writer
{
public:
    Writer(const CityModel& city, sqlite3* db) : c(city), m_db(db) {}

    // Runs a script of one or more statements. SQLite allocates the error text, so it is copied
    // and then freed; a fixed message stands in when SQLite gives none.
    bool Exec(const char* sql)
    {
        char* msg = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK)
        {
            m_error = msg ? msg : "sqlite error";
            sqlite3_free(msg);
            return false;
        }
        return true;
    }

    // Builds one placeholder per column, e.g. columns 3 gives "INSERT INTO t VALUES (?,?,?)", then
    // inserts every row in order and stops at the first row that fails.
    bool Insert(const std::string& table, int columns, const std::vector<std::vector<Value>>& rows)
    {
        std::string sql = "INSERT INTO " + table + " VALUES (";
        for (int i = 0; i < columns; ++i)
            sql += i ? ",?" : "?";
        sql += ")";
        Inserter ins(m_db, sql);
        for (const auto& r : rows)
            if (!ins.Row(r))
                return Fail(table + ": " + ins.Error());
        // With zero rows the loop never runs, so this check still reports a table whose INSERT
        // could not be prepared.
        return ins.Error().empty() || Fail(table + ": " + ins.Error());
    }

    // Returns false so it can end an && chain directly.
    bool Fail(const std::string& e)
    {
        m_error = e;
        return false;
    }

    // Journaling and syncing are off because the file is a temporary that is deleted on any
    // failure. Schema comes first, data next, indexes after the data and COMMIT last.
    // Short-circuiting means a failed step leaves the transaction uncommitted.
    bool Run()
    {
        return Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;") && Exec(kSchema) && Info() &&
               Geography() && Transport() && Rubrics() && Firms() && Banners() && Exec(kIndexes) &&
               Exec("COMMIT;");
    }

    const std::string& Error() const { return m_error; }

private:
    // db_info gets one row with the main city's id and name. map_addr_relation gets one (main id,
    // city id) row per city marked related, and may be empty.
    bool Info()
    {
        const City& main = c.MainCity();
        std::vector<std::vector<Value>> rel;
        for (const City& city : c.cities)
            if (city.related)
                rel.push_back({main.id, city.id});
        return Insert("db_info", 2, {{main.id, main.name}}) && Insert("map_addr_relation", 2, rel);
    }

    // Collects the rows of every geography table and then inserts them in one chain. map_address
    // gets rows from cities, areas, streets, houses and stops, each with the 15 columns in schema
    // order. Places get only an fts_places row and no map_address row.
    bool Geography()
    {
        std::vector<std::vector<Value>> address, cities, districts, subdistricts, okrugs, streets, types;
        std::vector<std::vector<Value>> ftsAddress, ftsDistrict, ftsSubdistrict, ftsOkrug, ftsPlaces,
            ftsStreet;
        for (const City& city : c.cities)
        {
            cities.push_back({city.id, city.name});
            // A city row: type 15, no street, district, subdistrict or okrug (0), its own region
            // and subregion, levels 0, and NULL house, post-index and stop fields.
            address.push_back({city.idAddress, city.guid, int(kCity), 0, city.id, 0, 0, 0, city.idRegion,
                               city.idSubregion, nullptr, 0, nullptr, nullptr, nullptr});
        }
        for (const Area& a : c.areas)
        {
            const City* city = c.FindCity(a.cityId);
            // Unlike streets, houses and stops below, an area whose city is not found still gets a
            // row, with region and subregion 0.
            const int region = city ? city->idRegion : 0, subregion = city ? city->idSubregion : 0;
            // Indices 4 to 9 are id_city, id_district, id_subdistrict, id_okrug, id_region and
            // id_subregion. The switch writes the area's own id into its column.
            std::vector<Value> row = {a.idAddress, a.guid,    a.type,  0, a.cityId, 0,       0,      0,
                                      region,      subregion, nullptr, 0, nullptr,  nullptr, nullptr};
            std::vector<Value> fts = {a.idAddress, a.cityId, a.guid, a.name, a.alias};
            // For example, a district with id 3 gets row[5] = 3 plus a map_district and an
            // fts_district row. A region clears its city and subregion and puts its id in
            // id_region. A subregion clears its city and keeps the city's region. Any other type
            // gets only the base row.
            switch (a.type)
            {
            case kDistrict:
                row[5] = a.id;
                districts.push_back({a.id, a.name});
                ftsDistrict.push_back(fts);
                break;
            case kSubdistrict:
                row[6] = a.id;
                subdistricts.push_back({a.id, a.name});
                ftsSubdistrict.push_back(fts);
                break;
            case kOkrug:
                row[7] = a.id;
                okrugs.push_back({a.id, a.name});
                ftsOkrug.push_back(fts);
                break;
            case kRegion:
                row[4] = 0;
                row[8] = a.id;
                row[9] = 0;
                break;
            case kSubregion:
                row[4] = 0;
                row[9] = a.id;
                break;
            }
            address.push_back(row);
        }
        for (const StreetType& t : c.streetTypes)
            types.push_back({t.id, t.shortname, t.name});
        for (const Street& s : c.streets)
        {
            const City* city = c.FindCity(s.cityId);
            // Street types are found by position: typeId 1 is streetTypes[0]. Type ids must
            // therefore run 1..n in vector order. The street's city must exist, because city is
            // dereferenced without a check.
            const StreetType& t = c.streetTypes[size_t(s.typeId - 1)];
            streets.push_back({s.id, s.name, s.typeId});
            address.push_back({s.idAddress, s.guid, int(kStreet), s.id, s.cityId, 0, 0, 0, city->idRegion,
                               city->idSubregion, nullptr, 0, nullptr, nullptr, nullptr});
            // With street "Lesnaya" of type "улица"/"ул.", fts_street gets name "Lesnaya улица",
            // alias "ул. Lesnaya" and aliases "Lesnaya улица ул.", so either word order or the
            // short form matches.
            ftsStreet.push_back({s.idAddress, s.cityId, s.guid, s.name + " " + t.name,
                                 t.shortname + " " + s.name, s.name + " " + t.name + " " + t.shortname,
                                 s.typeId});
        }
        for (const House& h : c.houses)
        {
            const City* city = c.FindCity(h.cityId);
            // Streets are also found by position (streetId 5 is streets[4]), so street ids must
            // run 1..n in vector order.
            const Street& s = c.streets[size_t(h.streetId - 1)];
            const StreetType& t = c.streetTypes[size_t(s.typeId - 1)];
            address.push_back({h.idAddress, h.guid, int(kHouse), h.streetId, h.cityId, h.districtId,
                               h.subdistrictId, h.okrugId, city->idRegion, city->idSubregion, h.number,
                               h.levels, h.postIndex, nullptr, nullptr});
            // A house "12а" on that street gets name "Lesnaya улица, 12а", alias "ул. Lesnaya,
            // 12а", aliases "Lesnaya улица ул. 12а", then the bare street name and number as
            // separate columns.
            ftsAddress.push_back({h.idAddress, h.cityId, h.guid, s.name + " " + t.name + ", " + h.number,
                                  t.shortname + " " + s.name + ", " + h.number,
                                  s.name + " " + t.name + " " + t.shortname + " " + h.number, s.name,
                                  h.number});
        }
        for (const Stop& s : c.stops)
        {
            const City* city = c.FindCity(s.cityId);
            // A stop row carries the stop's own type code (29, 30 or 31) and its street, leaves
            // the house fields NULL, and fills stop_name and stop_routes with its comma-joined
            // route ids.
            address.push_back({s.idAddress, s.goid, s.type, s.streetId, s.cityId, 0, 0, 0, city->idRegion,
                               city->idSubregion, nullptr, 0, nullptr, s.name, Join(s.routeIds)});
        }
        for (const Place& p : c.places)
            ftsPlaces.push_back({p.idAddress, p.cityId, p.guid, p.name, p.alias});
        return Insert("map_city", 2, cities) && Insert("map_district", 2, districts) &&
               Insert("map_subdistrict", 2, subdistricts) && Insert("map_okrug", 2, okrugs) &&
               Insert("map_street_type", 3, types) && Insert("map_street", 3, streets) &&
               Insert("map_address", 15, address) && Insert("fts_address", 8, ftsAddress) &&
               Insert("fts_district", 5, ftsDistrict) && Insert("fts_subdistrict", 5, ftsSubdistrict) &&
               Insert("fts_okrug", 5, ftsOkrug) && Insert("fts_places", 5, ftsPlaces) &&
               Insert("fts_street", 7, ftsStreet);
    }

    // Each stop gives one dv_stops and one fts_stops row. Each route gives two dv_routes rows
    // sharing its goid, direction 0 with the forward stop ids and direction 1 with the way back,
    // but only one fts_routes row. A search by route therefore finds each goid once.
    bool Transport()
    {
        std::vector<std::vector<Value>> stops, routes, ftsStops, ftsRoutes;
        for (const Stop& s : c.stops)
        {
            stops.push_back({s.id, s.goid, s.name, s.type, Join(s.routeIds), s.cityId});
            ftsStops.push_back({s.goid, s.name, s.type, s.cityId});
        }
        for (const Route& r : c.routes)
        {
            routes.push_back({r.idForward, r.goid, r.name, r.type, 0, Join(r.forwardStops)});
            routes.push_back({r.idBackward, r.goid, r.name, r.type, 1, Join(r.backwardStops)});
            ftsRoutes.push_back({r.goid, r.name, r.cityId});
        }
        return Insert("dv_stops", 6, stops) && Insert("dv_routes", 6, routes) &&
               Insert("fts_stops", 4, ftsStops) && Insert("fts_routes", 3, ftsRoutes);
    }

    // Every rubric goes into db_rub. Tag rubrics are indexed in fts_tags by name and idr only; the
    // others go into fts_rub with alias and city.
    bool Rubrics()
    {
        std::vector<std::vector<Value>> rub, ftsRub, ftsTags;
        for (const Rubric& r : c.rubrics)
        {
            rub.push_back({r.idr, r.idParent, r.cityId, r.isTag ? 1 : 0, r.name, r.alias});
            if (r.isTag)
                ftsTags.push_back({r.name, r.idr});
            else
                ftsRub.push_back({r.name, r.alias, r.idr, r.cityId});
        }
        return Insert("db_rub", 6, rub) && Insert("fts_rub", 4, ftsRub) && Insert("fts_tags", 2, ftsTags);
    }

    // Prepares one statement per table up front and reuses it for every firm, walking firm, then
    // offices, then rubrics and services, then each service's contacts. The single ok flag makes
    // every later Row call skip once one fails.
    bool Firms()
    {
        Inserter branch(m_db, "INSERT INTO db_branch VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        Inserter ftsBranch(m_db, "INSERT INTO fts_branch VALUES (?,?,?,?,?,?)");
        Inserter ftsKeywords(m_db, "INSERT INTO fts_keywords VALUES (?,?,?)");
        Inserter office(m_db, "INSERT INTO db_office VALUES (?,?,?,?,?,?,?,?)");
        Inserter officeRub(m_db, "INSERT INTO dbl_office VALUES (?,?,?)");
        Inserter service(m_db, "INSERT INTO db_service VALUES (?,?,?,?,?,?,?)");
        Inserter area(m_db, "INSERT INTO db_service_address VALUES (?,?)");
        // The NULL id lets the INTEGER PRIMARY KEY take the next rowid, so only the remaining six
        // columns are bound.
        Inserter phone(m_db, "INSERT INTO db_phones VALUES (NULL,?,?,?,?,?,?)");
        Inserter http(m_db, "INSERT INTO db_http VALUES (?,?,?,?,?)");
        Inserter email(m_db, "INSERT INTO db_email VALUES (?,?,?,?)");
        Inserter interval(m_db, "INSERT INTO db_intervals VALUES (?,?,?,?,?)");
        bool ok = true;
        for (const Firm& f : c.firms)
        {
            // Counts only non-main offices whose idAddress FindHouse resolves. For example, a main
            // office plus two branches, one with idAddress 0, gives num_offices 1 and that one
            // house's guid.
            std::string guids;
            int branches = 0;
            for (const Office& o : f.offices)
                if (!o.main)
                    if (const House* h = c.FindHouse(o.idAddress))
                    {
                        guids += (guids.empty() ? "" : ",") + h->guid;
                        ++branches;
                    }
            ok = ok && branch.Row({f.id, f.idFirmGroup, f.cityId, f.name, f.alias, f.keywords,
                                   f.keywordsMerged, f.priority, f.info, branches, guids});
            ok = ok && ftsBranch.Row({f.id, f.cityId, f.name, f.alias, f.keywords, f.info});
            // Splits keywords on "##" and skips empty pieces. For example, "a##b####c" yields "a"
            // (from 0), "b" (from 3), an empty piece at 6, then "c" from 8 before npos ends the
            // loop. Empty keywords yield no rows.
            size_t from = 0;
            while (ok && from <= f.keywords.size())
            {
                size_t to = f.keywords.find("##", from);
                std::string k =
                    f.keywords.substr(from, to == std::string::npos ? std::string::npos : to - from);
                if (!k.empty())
                    ok = ftsKeywords.Row({k, f.id, f.cityId});
                if (to == std::string::npos)
                    break;
                from = to + 2;
            }
            for (const Office& o : f.offices)
            {
                // An office without an address (idAddress 0) stores NULL rather than 0 in
                // id_address.
                ok = ok && office.Row({o.id, f.id, o.idAddress ? Value(o.idAddress) : Value(nullptr), o.name,
                                       o.room, o.info, o.ord, o.main ? 1 : 0});
                // The ord columns are positions within each list, restarting at 0 for every office
                // and service.
                int ord = 0;
                for (int idr : o.rubrics)
                    ok = ok && officeRub.Row({o.id, idr, ord++});
                int sord = 0;
                for (const Service& s : o.services)
                {
                    ok = ok && service.Row({s.id, o.id, s.name, s.description, s.idr,
                                            s.officeContacts ? 1 : 0, sord++});
                    for (int a : s.areaAddresses)
                        ok = ok && area.Row({s.id, a});
                    int pord = 0;
                    for (const Phone& p : s.phones)
                        ok = ok && phone.Row({s.id, p.digits, std::string(p.fax ? "f" : "p"), p.shown,
                                              p.comment, pord++});
                    int hord = 0;
                    for (const WebSite& w : s.sites)
                        ok = ok && http.Row({s.id, w.http, w.masked, w.info, hord++});
                    int eord = 0;
                    for (const Email& e : s.emails)
                        ok = ok && email.Row({s.id, e.email, e.info, eord++});
                    for (const Interval& i : s.intervals)
                        ok = ok && interval.Row({s.id, i.begin, i.end, i.day, i.type});
                }
            }
            if (!ok)
                break;
        }
        // Reports the message of whichever statement recorded one, whether it failed at prepare or
        // at step.
        if (!ok)
            for (const Inserter* i : {&branch, &ftsBranch, &ftsKeywords, &office, &officeRub, &service, &area,
                                      &phone, &http, &email, &interval})
                if (!i->Error().empty())
                    return Fail(i->Error());
        return ok;
    }

    // Banner pictures go in as blobs with an empty text extension, and each banner is also linked
    // to its firm with the same type. Article bodies, and both startup-banner columns, go in as
    // blobs.
    bool Banners()
    {
        Inserter banner(m_db, "INSERT INTO db_banners VALUES (?,?,?,?)");
        Inserter link(m_db, "INSERT INTO dbl_banner_branch VALUES (?,?,?)");
        Inserter article(m_db, "INSERT INTO db_articles VALUES (?,?,?)");
        Inserter startup(m_db, "INSERT INTO db_startup_banners VALUES (?,?,?)");
        bool ok = true;
        for (const Banner& b : c.banners)
        {
            // The empty extension string is parameter 3, which is not in the blob list, so it is
            // stored as empty text, not NULL.
            ok = ok && banner.BlobRow({b.id, b.bytes, std::string(), b.type}, {2});
            ok = ok && link.Row({b.id, b.firmId, b.type});
        }
        for (const Article& a : c.articles)
            ok = ok && article.BlobRow({a.id, a.firmId, a.bytes}, {3});
        for (const StartupBanner& s : c.startupBanners)
            ok = ok && startup.BlobRow({s.id, s.picture, s.article}, {2, 3});
        if (!ok)
            for (const Inserter* i : {&banner, &link, &article, &startup})
                if (!i->Error().empty())
                    return Fail(i->Error());
        return ok;
    }

    // Borrowed model: it must outlive the Writer.
    const CityModel& c;
    sqlite3* m_db;
    std::string m_error;
};
} // namespace

// Builds the database at path plus ".tmp" and renames it over path only after every step and the
// close succeed. A database already at path is untouched until a complete one replaces it. On any
// failure the temporary is deleted and error holds the first message.
bool WriteDirectoryDatabaseFile(const CityModel& city, const std::string& path, std::string& error)
{
    const std::string os = paths::ToOs(path);
    const std::string tmp = os + ".tmp";
    // Removes a leftover temporary so the open starts from an empty file; otherwise CREATE TABLE
    // would fail on tables that already exist.
    std::remove(tmp.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    {
        error = "cannot create " + tmp;
        // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here.
        sqlite3_close(db);
        return false;
    }
    // The tokenizer must be on this connection before kSchema creates the full-text tables.
    bool ok = fts::RegisterFoldingTokenizer(db);
    if (!ok)
        error = "cannot install the tokenizer";
    if (ok)
    {
        Writer w(city, db);
        ok = w.Run();
        if (!ok)
            error = w.Error();
    }
    // Close runs first in the expression, so it happens even after a failed write, and a failed
    // close also fails the whole call.
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    if (ok && std::rename(tmp.c_str(), os.c_str()) != 0)
    {
        error = "cannot rename " + tmp;
        ok = false;
    }
    // This also covers a failed rename, so no temporary file is left behind.
    if (!ok)
        std::remove(tmp.c_str());
    return ok;
}

// Writes to <programDir>/data/<kDatasetId>.db3, the path where the program looks for the directory
// database.
bool WriteDirectoryDatabase(const CityModel& city, const std::string& programDir, std::string& error)
{
    return WriteDirectoryDatabaseFile(city, programDir + "/data/" + kDatasetId + ".db3", error);
}
} // namespace democity
