#include "tools/democity/Hostile.h"

#include <sqlite3.h>

namespace democity
{
const char* const kHostileTitle = "pwned";

namespace
{
// A script, a failing picture's handler and a link's handler, each of which
// would change the title and click an element that asks the host to act.
const char* const kPayload =
    "<img src=x onerror=\"document.title='pwned';var a=document.createElement('div');"
    "a.setAttribute('object_type','but_sms');a.setAttribute('object_id','1');"
    "document.body.appendChild(a);a.click()\">"
    "<script>document.title='pwned'</script>"
    "<a href=\"javascript:document.title='pwned'\" onmouseover=\"document.title='pwned'\">!</a>";
} // namespace

bool MakeHostile(const std::string& dbPath, std::string& error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    {
        error = "cannot open " + dbPath;
        sqlite3_close(db);
        return false;
    }
    // ?1 is the payload. Names keep their own text in front, so that each
    // stays told apart; one firm name holds a NUL before its payload.
    static const char* const kStatements[] = {
        "UPDATE db_branch SET name = name || ' ' || ?1, info = 'описание <b>жирно</b> ' || ?1",
        "UPDATE db_branch SET name = name || char(0) || ' после нуля' "
        "WHERE id_branch = (SELECT min(id_branch) FROM db_branch)",
        "UPDATE db_office SET name = name || ?1, room = room || ?1, info = 'офис ' || ?1",
        "UPDATE db_rub SET name = name || ' ' || ?1",
        "UPDATE db_service SET name = name || ?1, description = 'услуга ' || ?1",
        "UPDATE db_phones SET phone_shown = phone_shown || ?1, comment = 'звонить ' || ?1",
        "UPDATE db_http SET masked = 'сайт ' || ?1, info = 'заметка ' || ?1",
        "UPDATE db_email SET email = email || ?1",
        "UPDATE map_street SET name = name || ' ' || ?1",
        "UPDATE map_address SET house_addr = house_addr || ?1 WHERE house_addr IS NOT NULL AND house_addr <> "
        "''",
        "UPDATE map_address SET stop_name = stop_name || ?1 WHERE stop_name IS NOT NULL AND stop_name <> ''",
        "UPDATE dv_stops SET name = name || ' ' || ?1",
        "UPDATE dv_routes SET name = name || ?1",
    };
    bool ok = true;
    for (const char* sql : kStatements)
    {
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
             (sqlite3_bind_parameter_count(st) == 0 ||
              sqlite3_bind_text(st, 1, kPayload, -1, SQLITE_STATIC) == SQLITE_OK) &&
             sqlite3_step(st) == SQLITE_DONE;
        if (!ok)
            error = std::string(sql) + ": " + sqlite3_errmsg(db);
        sqlite3_finalize(st);
        if (!ok)
            break;
    }
    sqlite3_close(db);
    return ok;
}
} // namespace democity
