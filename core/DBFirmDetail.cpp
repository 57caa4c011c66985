// Firm detail queries: the whole card of one firm with its offices, services,
// contacts and the working-time text of each day.
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/Sql.h"

#include <algorithm>
#include <list>

// Fills card from the branch row and then loads its offices. Returns false only when no branch row
// matches; in that case card is left untouched and no office query runs. The inner block destroys
// this statement before GetOffices opens its own.
bool CDBWrapper::GetBranchInfo(int32_t idBranch, FirmCard& card, std::string addressFilter)
{
    {
        Statement st(m_sqlite, sql::kBranchInfo);
        st.Bind(1, idBranch);
        if (!st.Step())
            return false;
        card.idBranch = st.Int(0);
        card.idFirmGroup = st.Int(1);
        card.idCity = st.Int(2);
        card.name = st.Text(3);
        card.alias = st.Text(4);
        const std::string keywords = st.Text(5);
        card.keywords = st.Text(6);
        card.priority = st.Int(7);
        card.info = st.Text(8);
        card.numOffices = st.Int(9);
        if (!st.IsNull(10))
            card.userNote = st.Text(10);
        // A null article column becomes -1.
        card.idArticle = st.IsNull(11) ? -1 : st.Int(11);
        // Column 5 is split on "##" into keywordList. An empty text leaves keywordList as it was.
        if (!keywords.empty())
            SplitString(keywords, "##", card.keywordList);
        TextToHtmlBreaks(card.info);
    }
    GetOffices(card, addressFilter);
    return true;
}

// addressFilter picks the query. Empty text loads every office. Text with a comma is a list of
// office guids, matched after each row is read. Any other text is bound as an area to
// kOfficesInArea. Offices are appended to card.offices and then sorted by ord.
bool CDBWrapper::GetOffices(FirmCard& card, std::string addressFilter)
{
    for (char& c : addressFilter)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // Example: "abc,def" gives listed {"abc","def"} and the plain query. "abc" alone is bound as
    // an area. "" runs the plain query with no filtering.
    const bool isList = !addressFilter.empty() && addressFilter.find(',') != std::string::npos;
    std::set<std::string> listed;
    if (isList)
        SplitStringToSet(addressFilter, ",", listed);
    const bool area = !addressFilter.empty() && !isList;
    Statement st(m_sqlite, area ? sql::kOfficesInArea : sql::kOffices);
    st.Bind(1, card.idBranch);
    if (area)
    {
        st.Bind(2, addressFilter);
        // The area query takes the branch id twice, at parameters 1 and 3.
        st.Bind(3, card.idBranch);
    }
    while (st.Step())
    {
        OfficeRecord office;
        office.idOffice = st.Int(0);
        office.idAddress = st.Int(1);
        office.name = st.Text(2);
        office.room = st.Text(3);
        office.info = st.Text(4);
        office.ord = st.Int(5);
        office.isMain = st.Int(6);
        // The main office (isMain == 1) is never filtered by the guid list and reads no guid, post
        // index, street or house. A non-main office with a null guid is skipped outright.
        const bool main = office.isMain == 1;
        if (!main && st.IsNull(7))
            continue;
        if (!main)
        {
            office.guid = st.Text(7);
            if (isList && !listed.count(office.guid))
                continue;
            if (!st.IsNull(8))
                office.postIndex = st.Text(8);
        }
        // A null street or house becomes empty text, so street "Lenina" with a null house gives
        // "Lenina, ".
        const std::string street = (main || st.IsNull(9)) ? std::string() : st.Text(9);
        const std::string house = (main || st.IsNull(10)) ? std::string() : st.Text(10);
        office.addressText = street + ", " + house;
        TextToHtmlBreaks(office.info);
        // GetServiceContacts can copy phones, sites, emails and hours onto the office from a
        // service marked as the office's own contact. The main-office copy below relies on that.
        GetOfficeServices(office);
        GetOfficeRubrics(office);
        // The main office's services, rubrics, contacts and hours become the card's. If several
        // rows are main, the last one read wins.
        if (main)
        {
            card.services = office.services;
            card.rubrics = office.rubrics;
            card.phones = office.phones;
            card.faxes = office.faxes;
            card.sites = office.sites;
            card.emails = office.emails;
            card.workIntervals = office.workIntervals;
            card.dayHours = office.dayHours;
        }
        card.offices.push_back(std::move(office));
    }
    // std::sort is not stable, so offices with equal ord may end up in any order relative to each
    // other.
    std::sort(card.offices.begin(), card.offices.end(),
              [](const OfficeRecord& a, const OfficeRecord& b) { return a.ord < b.ord; });
    return true;
}

// Appends one ServiceRecord per row. hasArea is true only for a positive column 7. Contacts are
// loaded while the service is still local, before it is moved into the office.
bool CDBWrapper::GetOfficeServices(OfficeRecord& office)
{
    Statement st(m_sqlite, sql::kOfficeServices);
    st.Bind(1, office.idOffice);
    while (st.Step())
    {
        ServiceRecord service;
        service.idService = st.Int(0);
        service.name = st.Text(2);
        service.description = st.Text(3);
        TextToHtmlBreaks(service.description);
        service.isOfficeContact = st.Int(5);
        service.hasArea = st.Int(7) > 0;
        GetServiceContacts(service, office);
        office.services.push_back(std::move(service));
    }
    return true;
}

namespace
{
// Per-day data for one service. begins and ends gather the start and end minutes of working and
// day-off rows. texts keeps one text per interval type, with later rows overwriting earlier ones.
// working keeps the working intervals for merging.
struct DayState
{
    std::set<int> begins;
    std::set<int> ends;
    std::map<int, std::string> texts; // interval type -> text
    std::vector<std::pair<int, int>> working;
};

// Example: Span(540, 1080) gives "с 9:00 до 18:00.".
std::string Span(int begin, int end)
{
    return "с " + CDBWrapper::FormatMinutes(begin) + " до " + CDBWrapper::FormatMinutes(end) + ".";
}

// Returns an empty map unless some day has a text and each of days 1 to 7 has a begin and an end.
// Otherwise each of the seven days gets an entry. A day with a type 3 text gets "выходной" with
// flag 1. Other days get flag 0 and one of three texts: a single merged interval, "круглосуточно"
// for start 0 with end 0 or 1440, or the earliest begin to the latest end. Any type 2 text is
// added after it.
std::map<int32_t, DayHours> BuildDayHours(std::map<int, DayState>& days)
{
    std::map<int32_t, DayHours> result;
    bool anyText = false;
    std::set<int> beginDays, endDays;
    for (auto& [day, s] : days)
    {
        anyText = anyText || !s.texts.empty();
        if (!s.begins.empty())
            beginDays.insert(day);
        if (!s.ends.empty())
            endDays.insert(day);
    }
    auto coversWeek = [](const std::set<int>& d)
    {
        for (int day = 1; day <= 7; ++day)
            if (!d.count(day))
                return false;
        return true;
    };
    if (!anyText || !coversWeek(beginDays) || !coversWeek(endDays))
        return result;
    for (int day = 1; day <= 7; ++day)
    {
        // coversWeek already proved this day has begins and ends, so days[day] inserts nothing and
        // the dereferences below are valid.
        DayState& s = days[day];
        if (s.texts.count(3))
        {
            result[day] = DayHours{"выходной", 1};
            continue;
        }
        // Example: (0,120) and (1080,1440) merge into (1080,120), giving "с 18:00 до 2:00.". Two
        // daytime intervals such as (540,780) and (840,1080) stay apart, so the text runs from 540
        // to 1080.
        CDBWrapper::JoinMidnightIntervals(s.working);
        const int first = *s.begins.begin();
        const int last = *s.ends.rbegin();
        std::string work;
        if (s.working.size() == 1)
            work = Span(s.working[0].first, s.working[0].second);
        else if (first == 0 && (last == 0 || last == 1440))
            work = "круглосуточно";
        else
            work = Span(first, last);
        auto lunch = s.texts.find(2);
        result[day] = DayHours{lunch == s.texts.end() ? work : work + " " + lunch->second, 0};
    }
    return result;
}
} // namespace

// Loads phones, faxes, sites, emails and working intervals of one service, each from its own
// statement. When isOfficeContact is 1, each list is also copied onto office. That replaces
// whatever an earlier own-contact service put there.
bool CDBWrapper::GetServiceContacts(ServiceRecord& service, OfficeRecord& office)
{
    const bool own = service.isOfficeContact == 1;
    {
        Statement st(m_sqlite, sql::kPhones);
        st.Bind(1, service.idService);
        while (st.Step())
        {
            CTextPair pair;
            // Column 4 is the preferred text, with column 2 used when it is empty. A column 3 of
            // "p" files the pair under phones; any other value files it under faxes.
            pair.first = st.Text(4);
            if (pair.first.empty())
                pair.first = st.Text(2);
            pair.second = st.Text(5);
            TextToHtmlBreaks(pair.second);
            (st.Text(3) == "p" ? service.phones : service.faxes).push_back(std::move(pair));
        }
        if (own)
        {
            office.phones = service.phones;
            office.faxes = service.faxes;
        }
    }
    {
        Statement st(m_sqlite, sql::kSites);
        st.Bind(1, service.idService);
        while (st.Step())
            service.sites.push_back(WebAddress{st.Text(0), st.Text(1), st.Text(2)});
        if (own)
            office.sites = service.sites;
    }
    {
        Statement st(m_sqlite, sql::kEmails);
        st.Bind(1, service.idService);
        while (st.Step())
            service.emails.emplace_back(st.Text(0), st.Text(1));
        if (own)
            office.emails = service.emails;
    }
    {
        Statement st(m_sqlite, sql::kIntervals);
        st.Bind(1, service.idService);
        std::map<int, DayState> days;
        while (st.Step())
        {
            // Every row goes into workIntervals whatever its type. Only types 1, 2 and 3 feed
            // DayState. A type 3 row drops the day's earlier texts, but a later type 1 row still
            // adds its own text; BuildDayHours then lets the day-off text win.
            const int begin = st.Int(0), end = st.Int(1), day = st.Int(2), type = st.Int(3);
            DayState& s = days[day];
            if (type == 3)
            {
                s.begins.insert(begin);
                s.ends.insert(end);
                s.texts.clear();
                s.texts[3] = "выходной";
            }
            else if (type == 1)
            {
                s.begins.insert(begin);
                s.ends.insert(end);
                s.working.emplace_back(begin, end);
                // Example: 0 to 1440 gives "круглосуточно", and 540 to 1080 gives "с 9:00 до
                // 18:00.".
                s.texts[1] = (begin == 0 && (end == 0 || end == 1440)) ? "круглосуточно" : Span(begin, end);
            }
            else if (type == 2)
                s.texts[2] = "обед " + Span(begin, end);
            service.workIntervals.push_back(WorkInterval{day, begin, end, type});
        }
        service.dayHours = BuildDayHours(days);
        if (own)
        {
            office.workIntervals = service.workIntervals;
            office.dayHours = service.dayHours;
        }
    }
    return true;
}

// If binding the office id fails, the office gets no rubrics and true is still returned. Rows with
// a non-zero column 3 are skipped.
bool CDBWrapper::GetOfficeRubrics(OfficeRecord& office)
{
    Statement st(m_sqlite, sql::kOfficeRubrics);
    if (!st.Bind(1, office.idOffice))
        return true;
    while (st.Step())
    {
        if (st.Int(3) != 0)
            continue;
        RubricRecord r;
        r.idr = st.Int(0);
        r.name = st.Text(4);
        r.alias = st.Text(5);
        office.rubrics.push_back(std::move(r));
    }
    return true;
}

// True when the first row's column 0 contains guid as a substring. Only that row is checked, and
// an empty guid matches any branch that returns a row.
bool CDBWrapper::BranchHasOfficeGuid(int32_t idBranch, std::string guid)
{
    Statement st(m_sqlite, sql::kOfficeGuidsOfBranch);
    st.Bind(1, idBranch);
    return st.Step() && st.Text(0).find(guid) != std::string::npos;
}

// Hours are not wrapped at 24: 1440 gives "24:00" and 545 gives "9:05".
std::string CDBWrapper::FormatMinutes(int minutes)
{
    const int m = minutes % 60;
    return std::to_string(minutes / 60) + ":" + (m < 10 ? "0" : "") + std::to_string(m);
}

// Merges an interval starting at midnight into one ending at 1440, so (1080,1440) and (0,120)
// become (1080,120). Lists of zero or one interval, or lists lacking either part, are left as they
// are. The two matches are always distinct elements, because one needs start 0 and the other a
// non-zero start. evening is written before morning is erased, because the erase invalidates
// iterators past it.
void CDBWrapper::JoinMidnightIntervals(std::vector<std::pair<int, int>>& intervals)
{
    if (intervals.size() == 1)
        return;
    auto morning = std::find_if(intervals.begin(), intervals.end(),
                                [](const std::pair<int, int>& p) { return p.first == 0 && p.second != 0; });
    auto evening =
        std::find_if(intervals.begin(), intervals.end(),
                     [](const std::pair<int, int>& p) { return p.first != 0 && p.second == 1440; });
    if (morning == intervals.end() || evening == intervals.end())
        return;
    evening->second = morning->second;
    intervals.erase(morning);
}

// Real CR/LF pairs and their backslash-escaped text forms both become "<br>", replaced in the
// listed order. A lone "\n" or "\r" is left as it is.
void CDBWrapper::TextToHtmlBreaks(std::string& text)
{
    for (const char* pair : {"\n\r", "\r\n", "\r\r", "\\n\\r", "\\r\\n", "\\r\\r"})
        ReplaceAll(text, pair, "<br>");
}
