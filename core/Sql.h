#pragma once
// Statement texts of the directory queries. "%1%" stands for the main city id,
// "###" for a joined id list.

namespace sql
{
// The firm lists order their firms in a subquery; the outer ORDER BY keeps that
// order, which the joins around the subquery are otherwise free to lose.
inline constexpr const char* kGetBannerFirms =
    "SELECT banners.banner, banners.extension, branch.id_branch, branch.name, branch.info, branch.keywords, "
    "branch.priority, branch.alias, i.info FROM (SELECT * FROM db_banners WHERE type=3) AS banners INNER "
    "JOIN dbl_banner_branch AS bb ON bb.id_banner=banners.id_banner INNER JOIN db_branch AS branch ON "
    "branch.id_branch=bb.id_branch AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE "
    "id_city_src=%1%) OR [id_city]=%1%) LEFT JOIN db_user.db_user_firm_info AS i ON branch.id_branch = i.idf";
// The same rows, the few list banners read first: the planner otherwise walks
// every firm of the city through its city index to find the banners' firms
// (tens of ms at 150,000 firms). CROSS JOIN keeps the join order as written.
inline constexpr const char* kGetBannerFirmsFromBanners =
    "SELECT banners.banner, banners.extension, branch.id_branch, branch.name, branch.info, branch.keywords, "
    "branch.priority, branch.alias, i.info FROM (SELECT * FROM db_banners WHERE type=3) AS banners CROSS "
    "JOIN dbl_banner_branch AS bb ON bb.id_banner=banners.id_banner CROSS JOIN db_branch AS branch ON "
    "branch.id_branch=bb.id_branch AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE "
    "id_city_src=%1%) OR [id_city]=%1%) LEFT JOIN db_user.db_user_firm_info AS i ON branch.id_branch = i.idf";
inline constexpr const char* kGetNewBuildingFirms =
    "SELECT DISTINCT dbn.banner, dbb.id_branch, dbb.name, i.info FROM (SELECT * FROM db_rub WHERE ([id_city] "
    "IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) AND "
    "name='Новостройки') AS dbr INNER JOIN dbl_office AS dblo ON dblo.idr=dbr.idr LEFT JOIN db_office AS dbo "
    "ON dbo.id_office = dblo.id_office LEFT JOIN db_branch AS dbb ON dbb.id_branch = dbo.id_branch LEFT JOIN "
    "dbl_banner_branch AS dbl ON dbl.id_branch = dbb.id_branch AND dbl.type=0 LEFT JOIN db_banners AS dbn ON "
    "dbl.id_banner = dbn.id_banner LEFT JOIN db_user.db_user_firm_info AS i ON dbb.id_branch = i.idf ORDER "
    "BY "
    "dbb.priority DESC, dbb.name ASC";
inline constexpr const char* kGetNetworkProviderFirms =
    "SELECT dbn.banner, dbb.id_branch, dbb.name, i.info FROM (SELECT * FROM db_rub WHERE ([id_city] IN "
    "(SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%)) AS dbr INNER JOIN "
    "db_service AS dbs ON dbr.istag = 1 AND dbr.name = 'Компьютерные сети' AND dbs.idr = dbr.idr LEFT JOIN "
    "db_office AS dbo ON dbo.id_office = dbs.id_office LEFT JOIN db_branch AS dbb ON dbb.id_branch = "
    "dbo.id_branch LEFT JOIN dbl_banner_branch AS dbl ON dbl.id_branch = dbb.id_branch AND dbl.type=0 LEFT "
    "JOIN db_banners AS dbn ON dbl.id_banner = dbn.id_banner LEFT JOIN db_user.db_user_firm_info AS i ON "
    "dbb.id_branch = i.idf ORDER BY dbb.priority DESC, dbb.name ASC";
inline constexpr const char* kGetBranchById =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE id_branch=? ORDER BY Priority DESC, Name) AS Branches LEFT JOIN (SELECT "
    "dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) AS "
    "Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kGetBranchByIdWithOffices =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, Branches.office_guids, i.info FROM (SELECT "
    "DISTINCT id_branch, * FROM db_branch WHERE id_branch=? ORDER BY Priority DESC, Name) AS Branches LEFT "
    "JOIN (SELECT dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE "
    "type=0) AS Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kGetBranchesByRubric =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE id_branch IN (SELECT id_branch FROM db_office WHERE id_office IN (SELECT id_office "
    "FROM dbl_office WHERE idr = ?)) ORDER BY Priority DESC, Name) AS Branches LEFT JOIN (SELECT "
    "dbl_banner_branch.id_branch, dbl_banner_branch.id_banner, dbl_banner_branch.type FROM "
    "dbl_banner_branch) AS Banners ON Banners.id_branch=Branches.id_branch AND Banners.type=0 LEFT JOIN "
    "db_banners AS Banners2 ON Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN "
    "db_user.db_user_firm_info AS i ON Branches.id_branch = i.idf ORDER BY Branches.priority DESC, "
    "Branches.name";
inline constexpr const char* kGetBranchesByRubricWithOffices =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, Branches.office_guids, i.info FROM (SELECT "
    "DISTINCT id_branch, * FROM db_branch WHERE id_branch IN (SELECT id_branch FROM db_office WHERE "
    "id_office IN (SELECT id_office FROM dbl_office WHERE idr = ?)) ORDER BY Priority DESC, Name) AS "
    "Branches LEFT JOIN (SELECT dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM "
    "dbl_banner_branch WHERE type=0) AS Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners "
    "AS Banners2 ON Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN "
    "db_user.db_user_firm_info AS "
    "i ON Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
// The name searches take the rows whose name, alias or keywords match first and
// then read each of those rows once for its firm and city: reading a matched
// row is what costs, and one firm usually matches in more than one column.
inline constexpr const char* kSearchBranchesByName =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE id_branch IN ( SELECT [id_branch] FROM fts_branch WHERE rowid IN (SELECT rowid "
    "FROM fts_branch WHERE [name] MATCH ? UNION SELECT rowid FROM fts_branch WHERE [alias] MATCH ? UNION "
    "SELECT rowid FROM fts_branch WHERE [keywords] MATCH ?) AND ([id_city] IN (SELECT id_city_rel FROM "
    "map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) UNION SELECT id_branch FROM db_office WHERE "
    "id_office IN (SELECT id_office FROM db_service WHERE id_service IN (SELECT id_service FROM db_phones "
    "WHERE phone=?)) ) ORDER BY Priority DESC, Name) AS Branches LEFT JOIN (SELECT "
    "dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) AS "
    "Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kSearchBranchesByInfo =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE id_branch IN ( SELECT [id_branch] FROM fts_branch WHERE [info] MATCH ? AND "
    "([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) ) "
    "ORDER BY Priority DESC, Name) AS Branches LEFT JOIN (SELECT dbl_banner_branch.id_branch, "
    "dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) AS Banners ON "
    "Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kSearchBranchesByNameWithOffices =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, Branches.office_guids, i.info  FROM (SELECT "
    "DISTINCT id_branch, * FROM db_branch WHERE id_branch IN ( SELECT [id_branch] FROM fts_branch WHERE "
    "rowid IN (SELECT rowid FROM fts_branch WHERE [name] MATCH ? UNION SELECT rowid FROM fts_branch WHERE "
    "[alias] MATCH ? UNION SELECT rowid FROM fts_branch WHERE [keywords] MATCH ?) AND ([id_city] IN (SELECT "
    "id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) UNION SELECT id_branch FROM "
    "db_office WHERE id_office IN (SELECT id_office FROM db_service WHERE id_service IN (SELECT id_service "
    "FROM db_phones WHERE phone=?)) ) ORDER BY Priority DESC, Name) AS Branches LEFT JOIN (SELECT "
    "dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) AS "
    "Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kSearchBranchesByInfoWithOffices =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, Branches.office_guids, i.info  FROM (SELECT "
    "DISTINCT id_branch, * FROM db_branch WHERE id_branch IN ( SELECT [id_branch] FROM fts_branch WHERE "
    "[info] MATCH ? AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR "
    "[id_city]=%1%) ) ORDER BY Priority DESC, Name) AS Branches LEFT JOIN (SELECT "
    "dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) AS "
    "Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kFindBranchesByRubricName =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR "
    "[id_city]=%1%) AND id_branch IN (SELECT id_branch FROM db_office WHERE id_office IN (SELECT id_office "
    "FROM dbl_office WHERE idr IN (SELECT idr FROM db_rub WHERE LOWER([name]) = LOWER(?)))) ORDER BY "
    "Priority DESC, Name) AS Branches LEFT JOIN (SELECT dbl_banner_branch.id_branch, "
    "dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) AS Banners ON "
    "Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kFindBranchesByRubricNameWithOffices =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, Branches.office_guids, i.info FROM (SELECT "
    "DISTINCT id_branch, * FROM db_branch WHERE ([id_city] IN (SELECT id_city_rel FROM map_addr_relation "
    "WHERE id_city_src=%1%) OR [id_city]=%1%) AND id_branch IN (SELECT id_branch FROM db_office WHERE "
    "id_office IN (SELECT id_office FROM dbl_office WHERE idr IN (SELECT idr FROM db_rub WHERE LOWER([name]) "
    "= LOWER(?)))) ORDER BY Priority DESC, Name) AS Branches LEFT JOIN (SELECT dbl_banner_branch.id_branch, "
    "dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) AS Banners ON "
    "Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kSearchBranchesByTag =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR "
    "[id_city]=%1%) AND id_branch IN (SELECT id_branch FROM db_office WHERE id_office IN (SELECT id_office "
    "FROM dbl_office WHERE idr IN (SELECT idr FROM fts_tags WHERE [name] MATCH ?))) ORDER BY Priority DESC, "
    "Name) AS Branches LEFT JOIN (SELECT dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM "
    "dbl_banner_branch WHERE type=0) AS Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners "
    "AS Banners2 ON Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN "
    "db_user.db_user_firm_info AS "
    "i ON Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kGetBranchesByKeyword =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE id_branch IN (SELECT id_branch FROM fts_keywords WHERE keyword MATCH ? AND "
    "([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%)) "
    "ORDER BY Priority DESC, Name) AS Branches LEFT JOIN (SELECT dbl_banner_branch.id_branch, "
    "dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) AS Banners ON "
    "Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kGetFavoriteBranches =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE id_branch IN (SELECT idf FROM db_user.db_favorites WHERE folder_id=?) ORDER BY "
    "Priority "
    "DESC, Name) AS Branches LEFT JOIN (SELECT dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM "
    "dbl_banner_branch WHERE type=0) AS Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners "
    "AS Banners2 ON Banners2.id_banner=Banners.id_banner LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kGetBranchesAtAddress =
    "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT id_branch, * "
    "FROM db_branch WHERE id_branch IN (SELECT id_branch FROM db_office WHERE id_address IN (SELECT "
    "id_address FROM map_address WHERE guid = ?)) ORDER BY Priority DESC, Name) AS Branches LEFT JOIN "
    "(SELECT dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM dbl_banner_branch WHERE type=0) "
    "AS Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN db_banners AS Banners2 ON "
    "Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN db_user.db_user_firm_info AS i ON "
    "Branches.id_branch = i.idf ORDER BY Branches.priority DESC, Branches.name";
inline constexpr const char* kGetBranchesOnStreet =
    "SELECT ban2.banner, br.id_branch, br.name, i.info  FROM ( SELECT distinct dof.id_branch FROM "
    "map_address a2 LEFT JOIN map_address a ON a.id_street=a2.id_street LEFT JOIN db_office dof ON "
    "dof.id_address=a.id_address WHERE a2.guid=? ) s1 JOIN db_branch br ON br.id_branch=s1.id_branch LEFT "
    "JOIN dbl_banner_branch ban ON (ban.id_branch=s1.id_branch AND ban.type=0) LEFT JOIN db_banners ban2 ON "
    "(ban2.id_banner=ban.id_banner AND ban2.type=0) LEFT JOIN db_user.db_user_firm_info AS i ON br.id_branch "
    "= i.idf "
    "order by Priority DESC, Name";
inline constexpr const char* kGetNetworkProvidersAtAddress =
    "SELECT bn.banner, br.id_branch, br.name, br.priority, i.info FROM map_address AS ma INNER JOIN "
    "db_service_address AS dsa ON ma.id_address = dsa.id_address AND ma.guid = ? INNER JOIN db_service AS "
    "srv ON srv.id_service = dsa.id_service AND srv.name = 'Компьютерные сети' INNER JOIN db_office AS dof "
    "ON dof.id_office = srv.id_office INNER JOIN db_branch AS br ON br.id_branch = dof.id_branch LEFT JOIN "
    "dbl_banner_branch lbb ON br.id_branch = lbb.id_branch AND lbb.type=0 LEFT JOIN db_banners AS bn ON "
    "bn.id_banner = lbb.id_banner LEFT JOIN db_user.db_user_firm_info AS i ON br.id_branch = i.idf ORDER BY "
    "br.priority DESC, br.name ASC";
inline constexpr const char* kGetNetworkProvidersOnStreet =
    "SELECT ban2.banner, br.id_branch, br.name, i.info FROM ( select id_office from db_service srv where idr "
    "in (SELECT idr FROM db_rub WHERE istag = 1 AND name = 'Компьютерные сети') and id_service in ( select "
    "id_service from db_service_address a inner join map_address b on b.id_address=a.id_address where "
    "b.id_street=(select id_street from map_address where guid=?))) s1 LEFT JOIN db_office dof ON "
    "dof.id_office=s1.id_office LEFT JOIN db_branch br ON br.id_branch=dof.id_branch LEFT JOIN "
    "dbl_banner_branch ban ON (ban.id_branch=br.id_branch and ban.type=0) left join db_banners ban2 on "
    "(ban2.id_banner=ban.id_banner and ban2.type=0) LEFT JOIN db_user.db_user_firm_info AS i ON br.id_branch "
    "= i.idf "
    "order by br.Priority DESC, br.Name";
inline constexpr const char* kBranchInfo =
    "SELECT branch.id_branch, branch.id_firm_group, branch.id_city, branch.name, branch.alias, "
    "branch.keywords, branch.keywords_merged, branch.priority, branch.info, branch.num_offices, i.info, "
    "a.id_article FROM (SELECT * FROM db_branch WHERE id_branch=?) AS branch LEFT JOIN db_articles AS a ON "
    "branch.id_branch=a.id_branch LEFT JOIN db_user.db_user_firm_info AS i ON branch.id_branch = i.idf";
inline constexpr const char* kOffices =
    "SELECT DISTINCT Office.id_office, Office.id_address, Office.name, Office.room, Office.info, Office.ord, "
    "Office.main, Address.guid, Address.postindex, Streets.name, Address.house_addr FROM (SELECT * FROM "
    "db_office WHERE id_branch=?) AS Office LEFT JOIN map_address AS Address ON "
    "Office.id_address=Address.id_address LEFT JOIN map_street AS Streets ON "
    "Address.id_street=Streets.id_street";
inline constexpr const char* kOfficesInArea =
    "SELECT DISTINCT Office.id_office, Office.id_address, Office.name, Office.room, Office.info, Office.ord, "
    "Office.main, Address.guid, Address.postindex, Streets.name, Address.house_addr FROM (SELECT * FROM "
    "db_office WHERE id_branch=?) AS Office LEFT JOIN map_address AS Address ON "
    "Office.id_address=Address.id_address LEFT JOIN map_street AS Streets ON "
    "Address.id_street=Streets.id_street INNER JOIN map_address AS ma2 ON ma2.guid = ? AND (   (         "
    "ma2.type = 23 AND (ma2.id_region = Address.id_region)     ) OR     (         ma2.type = 24 AND "
    "(ma2.id_region = Address.id_region AND ma2.id_subregion = Address.id_subregion)     ) OR     (         "
    "ma2.type = 15 AND (ma2.id_region = Address.id_region AND ma2.id_city = Address.id_city)     ) OR     (  "
    "       ma2.type = 19 AND (ma2.id_city = Address.id_city AND ma2.id_district = Address.id_district)     "
    ") OR     (         ma2.type = 17 AND (ma2.id_city = Address.id_city AND ma2.id_street = "
    "Address.id_street)     ) OR     (         ma2.type = 18 AND (ma2.id_city = Address.id_city AND "
    "ma2.id_subdistrict = Address.id_subdistrict)     ) OR     (         ma2.type = 34 AND (ma2.id_city = "
    "Address.id_city AND ma2.id_okrug = Address.id_okrug)     ) OR     (         ma2.type = 4 AND "
    "(ma2.id_address = Address.id_address)     ) )UNION SELECT Office.id_office, Office.id_address, "
    "Office.name, Office.room, Office.info, Office.ord, Office.main, Address.guid, Address.postindex, "
    "Streets.name, Address.house_addr FROM (SELECT * FROM db_office WHERE id_branch=? AND main=1) AS Office "
    "LEFT JOIN map_address AS Address ON Office.id_address=Address.id_address LEFT JOIN map_street AS "
    "Streets ON Address.id_street=Streets.id_street";
inline constexpr const char* kOfficeServices =
    "SELECT Services.*, (select count (*) from db_service_address ServiceAdress where "
    "ServiceAdress.id_service=Services.id_service) as cnt FROM (SELECT * FROM db_service WHERE id_office=?) "
    "AS Services";
inline constexpr const char* kPhones = "SELECT * FROM db_phones WHERE id_service=? ORDER by type, ord";
inline constexpr const char* kSites =
    "SELECT [http], [masked], [info] FROM db_http WHERE id_service=? ORDER by ord";
inline constexpr const char* kEmails = "SELECT [email], [info] FROM db_email WHERE id_service=? ORDER by ord";
inline constexpr const char* kIntervals =
    "SELECT [begin], [end], [day], [id_interval_type] FROM db_intervals WHERE id_service=? ORDER by [day], "
    "[id_interval_type], [begin]";
inline constexpr const char* kOfficeRubrics = "SELECT * FROM db_rub, dbl_office WHERE dbl_office.id_office=? "
                                              "AND dbl_office.idr=db_rub.idr ORDER BY dbl_office.ord";
inline constexpr const char* kOfficeGuidsOfBranch = "SELECT [office_guids] FROM db_branch WHERE id_branch=?";
inline constexpr const char* kOfficeGuidsInArea =
    "SELECT Address.guid, Office.id_branch FROM (SELECT * FROM db_office WHERE id_branch IN(###) AND main=0) "
    "AS Office LEFT JOIN map_address AS Address ON Office.id_address=Address.id_address INNER JOIN "
    "map_address AS ma2 ON ma2.guid = ? AND (   ( ma2.type = 23 AND (ma2.id_region = Address.id_region) ) OR "
    "( ma2.type = 24 AND (ma2.id_region = Address.id_region AND ma2.id_subregion = Address.id_subregion) ) "
    "OR ( ma2.type = 15 AND (ma2.id_region = Address.id_region AND ma2.id_city = Address.id_city) ) OR ( "
    "ma2.type = 19 AND (ma2.id_city = Address.id_city AND ma2.id_district = Address.id_district) ) OR ( "
    "ma2.type = 17 AND (ma2.id_city = Address.id_city AND ma2.id_street = Address.id_street) ) OR ( ma2.type "
    "= 18 AND (ma2.id_city = Address.id_city AND ma2.id_subdistrict = Address.id_subdistrict) ) OR ( "
    "ma2.type = 34 AND (ma2.id_city = Address.id_city AND ma2.id_okrug = Address.id_okrug) ) OR ( ma2.type = "
    "4 AND (ma2.id_address = Address.id_address) ) )";
inline constexpr const char* kOfficeGuids =
    "SELECT Address.guid, Office.id_branch FROM (SELECT * FROM db_office WHERE id_branch IN(###) AND main=0) "
    "AS Office LEFT JOIN map_address AS Address ON Office.id_address=Address.id_address";
inline constexpr const char* kAddressInfo =
    "SELECT Address.type AS obj_type, Streets.name AS street_name, Address.house_addr AS house_name, "
    "Cities.name AS city_name, District.name AS dist_name, Subdistrict.name AS subd_name, Address.levels, "
    "Address.postindex, StreetType.shortname, Address.stop_name, Address.stop_routes FROM (SELECT * FROM "
    "map_address WHERE guid = ?) AS Address LEFT JOIN map_street AS Streets ON "
    "Address.id_street=Streets.id_street LEFT JOIN map_street_type AS StreetType ON "
    "Streets.id_street_type=StreetType.id_street_type LEFT JOIN map_city AS Cities ON "
    "Address.id_city=cities.id_city LEFT JOIN map_district AS District ON "
    "Address.id_district=District.id_district LEFT JOIN map_subdistrict AS Subdistrict ON "
    "Address.id_subdistrict=Subdistrict.id_subdistrict";
inline constexpr const char* kPlaceInfo = "SELECT name FROM fts_places WHERE guid = ?";
inline constexpr const char* kPlaceNames = "SELECT guid, name FROM fts_places";
inline constexpr const char* kAddressExists = "SELECT COUNT(*) FROM [fts_address] WHERE [guid] = ?";
inline constexpr const char* kStopAddressById =
    "SELECT [name], [type], [routes], [id] FROM [dv_stops] WHERE [id] = ?";
inline constexpr const char* kStopAddressByGoid =
    "SELECT [name], [type], [routes], [id] FROM [dv_stops] WHERE [goid] = ?";
inline constexpr const char* kOfficeAddressList =
    "SELECT Office.id_office, Office.main, Streets.name, Address.house_addr FROM (SELECT * FROM db_office "
    "WHERE id_branch=?) AS Office LEFT JOIN map_address AS Address ON Office.id_address=Address.id_address "
    "LEFT JOIN map_street AS Streets ON Address.id_street=Streets.id_street";
inline constexpr const char* kGetBranchIdsAtAddress =
    "SELECT id_branch FROM db_office WHERE id_address IN (SELECT id_address FROM map_address WHERE guid = ?)";
inline constexpr const char* kGetBranchIdsOnStreet =
    "SELECT id_branch FROM db_office WHERE id_address IN (SELECT a.id_address FROM map_address AS a INNER "
    "JOIN map_street AS s ON s.id_street = a.id_street AND s.id_street IN (SELECT ms.id_street FROM "
    "map_street AS ms INNER JOIN map_address AS ma ON ms.id_street = ma.id_street AND ma.guid = ?))";
inline constexpr const char* kGetBranchIdsInSubdistrict =
    "SELECT id_branch FROM db_office WHERE id_address IN (SELECT a.id_address FROM map_address AS a INNER "
    "JOIN map_subdistrict AS s ON s.id_subdistrict = a.id_subdistrict AND s.id_subdistrict IN (SELECT "
    "ms.id_subdistrict FROM map_subdistrict AS ms INNER JOIN map_address AS ma ON ms.id_subdistrict = "
    "ma.id_subdistrict AND ma.guid = ?))";
inline constexpr const char* kGetBranchIdsInDistrict =
    "SELECT id_branch FROM db_office WHERE id_address IN (SELECT a.id_address FROM map_address AS a INNER "
    "JOIN map_district AS d ON d.id_district = a.id_district AND d.id_district IN (SELECT md.id_district "
    "FROM map_district AS md INNER JOIN map_address AS ma ON md.id_district = ma.id_district AND ma.guid = "
    "?))";
inline constexpr const char* kGetBranchIdsInOkrug =
    "SELECT id_branch FROM db_office WHERE id_address IN (SELECT a.id_address FROM map_address AS a INNER "
    "JOIN map_okrug AS o ON o.id_okrug = a.id_okrug AND o.id_okrug IN (SELECT mo.id_okrug FROM map_okrug AS "
    "mo INNER JOIN map_address AS ma ON mo.id_okrug = ma.id_okrug AND ma.guid = ?))";
inline constexpr const char* kServiceAreaGuids =
    "SELECT [guid] FROM [map_address] WHERE [id_address] IN (SELECT [id_address] FROM [db_service_address] "
    "WHERE [id_service]=?)";
inline constexpr const char* kObjectType =
    "SELECT type FROM map_address WHERE guid = ? UNION SELECT type FROM dv_stops WHERE goid = ?";
inline constexpr const char* kStreetAddressGuids =
    "SELECT DISTINCT a.guid FROM map_address AS a INNER JOIN map_street AS s ON s.id_street = a.id_street "
    "AND s.id_street IN (SELECT ms.id_street FROM map_street AS ms INNER JOIN map_address AS ma ON "
    "ms.id_street = ma.id_street AND ma.guid = ?)";
inline constexpr const char* kFavoritesFolders =
    "SELECT db_favorites_folders.id, db_favorites_folders.parent_id, db_favorites_folders.name FROM "
    "db_user.db_favorites_folders WHERE db_favorites_folders.parent_id = ?";
inline constexpr const char* kAddFolder =
    "INSERT INTO db_user.db_favorites_folders (parent_id, name) VALUES (?, ?)";
inline constexpr const char* kRenameFolder = "UPDATE db_user.db_favorites_folders SET name=? WHERE id=?";
inline constexpr const char* kRemoveFavorite = "DELETE FROM db_user.db_favorites WHERE folder_id=? AND idf=?";
inline constexpr const char* kGetNote =
    "SELECT db_user_firm_info.Info FROM db_user.db_user_firm_info WHERE db_user_firm_info.idf=?";
inline constexpr const char* kSetNote =
    "INSERT OR REPLACE INTO db_user.db_user_firm_info (IDF, Info) VALUES (?, ?)";
inline constexpr const char* kDeleteFolderFavorites = "DELETE FROM db_user.db_favorites WHERE folder_id=?";
inline constexpr const char* kChildFolders =
    "SELECT db_favorites_folders.id, db_favorites_folders.parent_id FROM db_user.db_favorites_folders WHERE "
    "db_favorites_folders.parent_id = ?";
inline constexpr const char* kDeleteFolder = "DELETE FROM db_user.db_favorites_folders WHERE id=?";
inline constexpr const char* kCountFavorite =
    "SELECT COUNT(*) FROM db_user.db_favorites WHERE folder_id=? AND idf=?";
inline constexpr const char* kIsFavorite = "SELECT 1 FROM db_user.db_favorites WHERE idf=? LIMIT 1";
inline constexpr const char* kFavoriteIds = "SELECT DISTINCT idf FROM db_user.db_favorites";
inline constexpr const char* kAddFavorite =
    "INSERT INTO db_user.db_favorites (folder_id, name, idf) VALUES (?, ?, ?)";
inline constexpr const char* kRubricTree =
    "SELECT db_rub.idr, db_rub.id_parent, db_rub.name, db_rub.alias FROM db_rub WHERE istag=0 AND ([id_city] "
    "IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) ORDER BY "
    "db_rub.id_parent, db_rub.name";
inline constexpr const char* kStopById = "SELECT [name], [type], [id], [goid] FROM [dv_stops] WHERE [id] = ?";
inline constexpr const char* kStopGoid = "SELECT [goid] FROM [dv_stops] WHERE [id] = ?";
inline constexpr const char* kStopBrief = "SELECT [id], [name], [type], [goid] FROM dv_stops WHERE [id]=?";
inline constexpr const char* kStopByGoid =
    "SELECT [id], [name], [type], [routes], [goid] FROM dv_stops WHERE [goid] = ?";
inline constexpr const char* kStopWithRoutes =
    "SELECT [id], [name], [type], [routes], [goid] FROM dv_stops WHERE [id] = ?";
inline constexpr const char* kRouteById = "SELECT [id], [name], [type], [goid] FROM dv_routes WHERE [id]=?";
inline constexpr const char* kRouteDirections =
    "SELECT [id], [name], [direction], [type], [stops], [goid] FROM dv_routes WHERE [goid] = ? ORDER BY "
    "[direction] LIMIT 2";
inline constexpr const char* kStopsByIdList =
    "SELECT [id], [name], [type], [goid] FROM dv_stops WHERE [id]=?";
inline constexpr const char* kRoutesByIdList =
    "SELECT [id], [name], [type], [goid] FROM dv_routes WHERE [id] IN (%1%) GROUP BY [goid]";
inline constexpr const char* kCityBanners =
    "SELECT banner.id_branch, banner.banner, art.id_article, art.article FROM (SELECT db_branch.id_branch, "
    "db_banners.banner, db_branch.id_city FROM db_banners, db_branch, dbl_banner_branch WHERE "
    "db_banners.type = 5 AND db_banners.id_banner=dbl_banner_branch.id_banner AND "
    "db_branch.id_branch=dbl_banner_branch.id_branch AND (db_branch.id_city IN (SELECT id_city_rel FROM "
    "map_addr_relation WHERE id_city_src=%1%) OR db_branch.id_city=%1%)) AS banner LEFT JOIN db_articles AS "
    "art ON art.id_branch=banner.id_branch";
inline constexpr const char* kExtractArticle = "SELECT [article] FROM [db_articles] WHERE [id_article]=?";
inline constexpr const char* kArticleData = "SELECT article FROM db_articles WHERE id_article=?";
inline constexpr const char* kStartupBanners =
    "SELECT [banner], [article] FROM [db_startup_banners] ORDER BY [id_banner]";
inline constexpr const char* kSearchAddresses =
    "SELECT [id_address], [id_city], [guid], [name], [alias], [aliases], [street_name], [number] FROM "
    "fts_address WHERE [aliases] MATCH ? AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE "
    "id_city_src=%1%) OR [id_city]=%1%) ORDER BY [id_city], [street_name], [number], [name]";
inline constexpr const char* kStopsAndHouses =
    "SELECT 0, 0, [guid], [name], [type], '', 'метро' AS obj_type, '', '' FROM fts_stops WHERE [name] MATCH "
    "? AND [type]=31 AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR "
    "[id_city]=%1%) UNION SELECT 0, 0, [guid], [name], [type], '', 'остановка' AS obj_type, '', '' FROM "
    "fts_stops WHERE [name] MATCH ? AND [type]<>31 AND ([id_city] IN (SELECT id_city_rel FROM "
    "map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) UNION SELECT [id_address], [id_city], "
    "[guid], [name], [alias], [aliases], 'дом' AS obj_type, [street_name], [number]  FROM fts_address WHERE "
    "[aliases] MATCH ? AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) "
    "OR [id_city]=%1%) ORDER BY obj_type DESC, [id_city], [street_name], [number]";
// The stops of kStopsAndHouses alone, sorted and made distinct as there.
inline constexpr const char* kStopsOfStopsAndHouses =
    "SELECT 0, 0, [guid], [name], [type], '', 'метро' AS obj_type, '', '' FROM fts_stops WHERE [name] MATCH "
    "? AND [type]=31 AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR "
    "[id_city]=%1%) UNION SELECT 0, 0, [guid], [name], [type], '', 'остановка' AS obj_type, '', '' FROM "
    "fts_stops WHERE [name] MATCH ? AND [type]<>31 AND ([id_city] IN (SELECT id_city_rel FROM "
    "map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) ORDER BY obj_type DESC, 2, 8, 9";
inline constexpr const char* kPlacesStops =
    "SELECT [id_city], [guid], [name], [type] FROM fts_stops WHERE [name] MATCH ? AND ([id_city] IN (SELECT "
    "id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%)";
inline constexpr const char* kPlacesDistricts =
    "SELECT [id_address], [id_city], [guid], [name], [alias] FROM fts_district WHERE [name] MATCH ? AND "
    "([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) ORDER "
    "BY [id_city], [name]";
inline constexpr const char* kPlacesOkrugs =
    "SELECT [id_address], [id_city], [guid], [name], [alias] FROM fts_okrug WHERE [name] MATCH ? AND "
    "([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) ORDER "
    "BY [id_city], [name]";
inline constexpr const char* kPlacesSubdistricts =
    "SELECT [id_address], [id_city], [guid], [name], [alias] FROM fts_subdistrict WHERE [name] MATCH ? AND "
    "([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) ORDER "
    "BY [id_city], [name]";
inline constexpr const char* kPlacesPlaces =
    "SELECT [id_address], [id_city], [guid], [name], [alias] FROM fts_places WHERE [name] MATCH ? AND "
    "([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) ORDER "
    "BY [id_city], [name]";
inline constexpr const char* kPlacesStreets =
    "SELECT [id_address], [id_city], [guid], [name], [alias], [id_street_type] FROM fts_street WHERE "
    "[aliases] MATCH ? AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) "
    "OR [id_city]=%1%) ORDER BY [id_city], [name]";
inline constexpr const char* kTransportStops =
    "SELECT [name], [guid], [type] FROM fts_stops WHERE [name] MATCH ? AND ([id_city] IN (SELECT id_city_rel "
    "FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%)";
inline constexpr const char* kTransportRoutes =
    "SELECT [name], [guid] FROM fts_routes WHERE [name] MATCH ? AND ([id_city] IN (SELECT id_city_rel FROM "
    "map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%)";
inline constexpr const char* kCompletionRubrics =
    "SELECT [name], [alias], [idr] FROM fts_rub WHERE [name] MATCH ? AND ([id_city] IN (SELECT id_city_rel "
    "FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) UNION SELECT [name], [alias], [idr] "
    "FROM fts_rub WHERE [alias] MATCH ? AND ([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE "
    "id_city_src=%1%) OR [id_city]=%1%) ORDER BY [name]";
// As the name searches: each matched row is read once. The full ORDER BY is the
// order in which one UNION arm per column hands out rows of the same name, so
// that LIMIT keeps the same rows.
inline constexpr const char* kCompletionFirms =
    "SELECT DISTINCT [name], [alias], [keywords], [id_branch], [id_city] FROM fts_branch WHERE rowid IN "
    "(SELECT rowid FROM fts_branch WHERE [name] MATCH ? UNION SELECT rowid FROM fts_branch WHERE [alias] "
    "MATCH ? UNION SELECT rowid FROM fts_branch WHERE [keywords] MATCH ?) AND ([id_city] IN (SELECT "
    "id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%) ORDER BY [name], [alias], "
    "[keywords], [id_branch], [id_city] LIMIT 50";
} // namespace sql
