// Completion searches of the search fields: prefix full-text queries, one row
// of six texts per hit (shown name, alias, kind, empty, object id, extra).
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/Sql.h"
#include "platform/base/cp1251.h"

namespace
{
std::string PrefixPattern(std::string text, bool foldCase, bool dashes)
{
    if (foldCase)
        cp1251::LowerInPlace(text);
    for (const char* separator : {" ", "(", ")"})
        ReplaceAll(text, separator, "*");
    if (dashes)
        ReplaceAll(text, "-", "*");
    return text + "*";
}

void Row(CompletionRows& rows, std::string name, std::string alias, std::string kind, std::string id,
         std::string extra = std::string())
{
    rows.push_back(
        {std::move(name), std::move(alias), std::move(kind), std::string(), std::move(id), std::move(extra)});
}
} // namespace

void CDBWrapper::SearchAddresses(CompletionRequest request)
{
    CompletionRows& rows = request.second;
    rows.clear();
    const std::string pattern = PrefixPattern(request.first, false, false);
    Statement st(*this, CityFilter(sql::kSearchAddresses));
    st.Bind(1, pattern);
    while (st.Step())
        Row(rows, st.Text(3), st.Text(4), "дом", st.Text(2), st.Text(5));
}

void CDBWrapper::SearchStopsAndHouses(CompletionRequest request)
{
    CompletionRows& rows = request.second;
    rows.clear();
    const std::string pattern = PrefixPattern(request.first, false, false);
    Statement st(*this, CityFilter(sql::kStopsAndHouses));
    st.Bind(1, pattern);
    st.Bind(2, pattern);
    st.Bind(3, pattern);
    while (st.Step())
    {
        const std::string kind = st.Text(6);
        if (kind == "дом")
            Row(rows, st.Text(3), st.Text(4), "дом", st.Text(2), st.Text(5));
        else if (kind == "остановка" || kind == "метро")
        {
            const std::string type = st.Text(4);
            if (type == "31")
                Row(rows, st.Text(3), "31", "метро", st.Text(2));
            else
                Row(rows, st.Text(3), type, "остановка", st.Text(2));
        }
    }
}

void CDBWrapper::SearchPlaces(CompletionRequest request)
{
    CompletionRows& rows = request.second;
    rows.clear();
    const std::string pattern = PrefixPattern(request.first, true, false);
    {
        Statement st(*this, CityFilter(sql::kPlacesStops));
        st.Bind(1, pattern);
        while (st.Step())
        {
            const int type = st.Int(3);
            const char* kind = type == 29   ? "остановка (А)"
                               : type == 30 ? "остановка (Т)"
                               : type == 31 ? "метро"
                                            : nullptr;
            if (kind)
                Row(rows, st.Text(2), std::string(), kind, st.Text(1));
        }
    }
    const std::pair<const char*, const char*> areas[] = {{sql::kPlacesDistricts, "район"},
                                                         {sql::kPlacesOkrugs, "округ"},
                                                         {sql::kPlacesSubdistricts, "микрорайон"},
                                                         {sql::kPlacesPlaces, "место"},
                                                         {sql::kPlacesStreets, "улица"}};
    for (const auto& [text, kind] : areas)
    {
        Statement st(*this, CityFilter(text));
        st.Bind(1, pattern);
        while (st.Step())
            Row(rows, st.Text(3), st.Text(4), kind, st.Text(2));
    }
    Statement st(*this, CityFilter(sql::kSearchAddresses));
    st.Bind(1, pattern);
    while (st.Step())
        Row(rows, st.Text(3), st.Text(4), "дом", st.Text(2), st.Text(5));
}

void CDBWrapper::SearchTransport(CompletionRequest request)
{
    CompletionRows& rows = request.second;
    rows.clear();
    const std::string pattern = PrefixPattern(request.first, true, false);
    {
        Statement st(*this, CityFilter(sql::kTransportStops));
        st.Bind(1, pattern);
        while (st.Step())
            Row(rows, st.Text(0), std::string(), st.Int(2) == 31 ? "метро" : "остановка", st.Text(1));
    }
    Statement st(*this, CityFilter(sql::kTransportRoutes));
    st.Bind(1, pattern);
    while (st.Step())
        Row(rows, st.Text(0), std::string(), "маршрут", st.Text(1));
}

void CDBWrapper::SearchRubricsAndFirms(CompletionRequest request)
{
    CompletionRows& rows = request.second;
    rows.clear();
    const std::string pattern = PrefixPattern(request.first, false, true);
    {
        Statement st(*this, CityFilter(sql::kCompletionRubrics));
        st.Bind(1, pattern);
        st.Bind(2, pattern);
        while (st.Step())
            Row(rows, st.Text(0), st.Text(1), "рубрика", std::to_string(st.Int(2)));
    }
    Statement st(*this, CityFilter(sql::kCompletionFirms));
    st.Bind(1, pattern);
    st.Bind(2, pattern);
    st.Bind(3, pattern);
    while (st.Step())
        Row(rows, st.Text(0), st.Text(1), std::string(), std::to_string(st.Int(3)));
}
