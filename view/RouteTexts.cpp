/*
 * Turns the texts that the route tools send back into legs, and builds the small texts of the
 * route pages: costs, times, time-line widths, metro line numbers and route type names. Numbers
 * are read and written with from_chars and to_chars, so no locale changes them. ParsePathChanged
 * and ParsePathMTChanged cut an event text at its first "#", split the head with SplitText and
 * TrimText, and read each leg with NumberTextToInt or ParsePublicLeg. Typed prices go through
 * ParseDecimalNumber, and every cost is cut to int by CutToInt, so a bad text gives 0 and a huge
 * value stays inside int.
 */
#include "view/RouteTexts.h"

#include "platform/base/cp1251.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the run of digits starting at pos.
size_t Digits(const std::string& t, size_t pos)
{
    size_t n = 0;
    while (pos + n < t.size() && IsDigit(t[pos + n]))
        ++n;
    return n;
}
} // namespace

bool ParseDecimalNumber(const std::string& text, double& value)
{
    // The grammar is checked by hand before from_chars, because from_chars in general format also
    // takes texts such as "inf", "nan", ".5" or "5.", which must fail here. Any part found without
    // digits returns false at once.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t intDigits = Digits(text, i);
    if (intDigits == 0)
        return false;
    i += intDigits;
    if (i < text.size() && text[i] == '.')
    {
        const size_t frac = Digits(text, i + 1);
        if (frac == 0)
            return false;
        i += 1 + frac;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const size_t exp = Digits(text, j);
        if (exp == 0)
            return false;
        i = j + exp;
    }
    if (i != text.size())
        return false;
    // from_chars takes no leading "+" and reads without any locale.
    const char* b = text.data() + (text[0] == '+' ? 1 : 0);
    double v = 0.0;
    auto [end, ec] = std::from_chars(b, text.data() + text.size(), v, std::chars_format::general);
    // On result_out_of_range, from_chars still sets end past the whole match and leaves v
    // untouched, so overflow and underflow pass this check and are handled below.
    if (end != text.data() + text.size())
        return false;
    if (ec == std::errc::result_out_of_range)
    {
        // Underflow reads as 0, overflow as the largest value of its sign.
        const bool negative = text[0] == '-';
        // The sign of the exponent tells underflow from overflow. "-2e999" has no "-" after its
        // "e", so it gives the negative largest double, while "5e-400" gives 0.
        const size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string::npos && text.find('-', e) != std::string::npos;
        v = tiny ? 0.0 : (negative ? -1 : 1) * std::numeric_limits<double>::max();
    }
    else if (ec != std::errc())
        return false;
    value = v;
    return true;
}

bool ParseDecimalInt(const std::string& text, int& value)
{
    // from_chars takes a leading "-" but no "+", no blank and no fraction. So "12a", "1.0" and
    // values beyond int all fail, and value is left as it was on any failure.
    if (text.empty() || text[0] == '+')
        return false;
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    value = v;
    return true;
}

int CutToInt(double value)
{
    if (std::isnan(value))
        return 0;
    // NaN is caught first, because every comparison with it is false and converting it to int is
    // undefined. double(INT_MAX) is exact, so anything from it up, infinity included, is held at
    // INT_MAX. Inside the range the cast truncates toward zero, so -2.7 gives -2.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int NumberTextToInt(const std::string& text)
{
    double v = 0.0;
    // For example "1e3" gives 1000, "12.9" gives 12, and "12,9" or "" gives 0.
    return ParseDecimalNumber(text, v) ? CutToInt(v) : 0;
}

float ReadCostInput(std::string text)
{
    // text is a copy, so the commas change here only. "12,5" reads as 12.5, but "1,000,5" becomes
    // "1.000.5" and counts as 0.
    for (char& c : text)
        if (c == ',')
            c = '.';
    double v = 0.0;
    if (!ParseDecimalNumber(text, v))
        return 0.0f;
    return static_cast<float>(v);
}

int TaxiCost(int lengthMetres, float callCharge, float kmIncluded, float pricePerKm)
{
    // Worked case: 7500 m, a call charge of 100, 5 included km and 20 per km give km 7.5 and
    // beyond 2.5, so the cost is 2.5 x 20 + 100 = 150. At 3000 m beyond is 0, and the cost is the
    // call charge alone.
    const double km = double(lengthMetres) / 1000.0;
    const double beyond = km > double(kmIncluded) ? km - double(kmIncluded) : 0.0;
    const float cost = static_cast<float>(beyond * double(pricePerKm) + double(callCharge));
    return CutToInt(cost);
}

int CarCost(int lengthMetres, float fuelPrice, float consumption)
{
    // Metres / 100000 gives hundreds of kilometres. 250000 m with 8 per 100 km at 50 each gives
    // 2.5 x 400 = 1000. The product of consumption and fuelPrice is taken in float before it is
    // widened.
    const double km100 = double(lengthMetres) / 100000.0;
    const float cost = static_cast<float>(km100 * double(consumption * fuelPrice));
    return CutToInt(cost);
}

std::string CostText(int cost)
{
    // Whole roubles: the prices in the route panel are typed in roubles too.
    return "<br><b>Стоимость поездки</b> " + std::to_string(cost) + " руб.";
}

std::string TimeText(int seconds, const std::string& suffix)
{
    // Leftover seconds are dropped, and hours split off only when the minutes exceed 60. So 3600 s
    // gives "60" before the suffix, 3660 s gives "1 ч 1", and 7200 s gives "2 ч 0".
    int m = seconds / 60;
    int h = 0;
    if (m > 60)
    {
        h = m / 60;
        m %= 60;
    }
    std::string text;
    if (h > 0)
        text = std::to_string(h) + " ч ";
    return text + std::to_string(m) + suffix;
}

std::string TimeLinePieceWidth(int n, bool last)
{
    if (n <= 0)
        return "0";
    float w = 100.0f / float(n);
    if (last)
        w -= 0.5f;
    char buf[64];
    // At nine significant digits, general form switches to an exponent only for widths below
    // 0.0001, which means n of about a million or more. Such widths then come back as "0".
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), w, std::chars_format::general, 9);
    if (ec != std::errc())
        return "0";
    std::string text(buf, end);
    // general keeps no trailing zeros of the fraction, but an exponent form
    // would not do in a style value.
    if (text.find('e') != std::string::npos)
        return "0";
    return text;
}

std::string MetroLineNumber(const std::string& lineName)
{
    // Stems of the metro lines, tried in this order.
    static const struct
    {
        const char* stem;
        const char* number;
    } kLines[] = {
        {"АРБАТСК", "9"}, {"БУТОВ", "12"}, {"ЗАМОСКВОРЕЦ", "10"}, {"КАЛИНИН", "4"},    {"КАЛУЖСК", "6"},
        {"КАХОВСК", "1"}, {"КОЛЬЦ", "7"},  {"ЛЮБЛИН", "2"},       {"СЕРПУХОВСК", "3"}, {"СОКОЛЬНИЧ", "11"},
        {"ТАГАНСК", "5"}, {"ФИЛЕВС", "8"}, {"СВЯТОШИНСК", "11"},  {"КУРЕНЕВСК", "13"}, {"СЫРЕЦК", "14"},
    };
    // Names are upper-cased and matched only at their start, and the first stem in table order
    // wins. "Калужско-Рижская" begins with "КАЛУЖСК" and gives "6". A name shorter than a stem
    // cannot match it.
    const std::string upper = cp1251::Upper(lineName);
    for (const auto& line : kLines)
    {
        const std::string stem = line.stem;
        if (upper.compare(0, stem.size(), stem) == 0)
            return line.number;
    }
    return std::string();
}

std::string RouteKindWord(int routeType)
{
    switch (routeType)
    {
    case 1:
        return "tbus";
    case 2:
        return "tram";
    case 3:
        return "metro";
    case 4:
        return "train";
    }
    // Type 0 and every number outside 1 to 4 give "bus", whereas RouteTypeText gives "" for any
    // type outside 0 to 4.
    return "bus";
}

std::string RouteTypeText(int routeType)
{
    switch (routeType)
    {
    case 0:
        return "Автобус";
    case 1:
        return "Троллейбус";
    case 2:
        return "Трамвай";
    case 3:
        return "Линия метро";
    case 4:
        return "Электричка";
    }
    return std::string();
}

std::string TrimText(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t b = text.find_first_not_of(blanks);
    if (b == std::string::npos)
        return std::string();
    const size_t e = text.find_last_not_of(blanks);
    return text.substr(b, e - b + 1);
}

std::vector<std::string> SplitText(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    // A text with k separators always gives k + 1 parts, and empty parts are kept. "a,,b," gives
    // "a", "", "b", "", and "" gives one empty part.
    size_t start = 0;
    for (;;)
    {
        const size_t p = text.find(separator, start);
        if (p == std::string::npos)
        {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, p - start));
        start = p + 1;
    }
}

RoadRouteEvent ParsePathChanged(const std::string& text)
{
    RoadRouteEvent ev;
    std::string head = text;
    const size_t h = text.find('#');
    if (h != std::string::npos)
    {
        head = text.substr(0, h);
        if (h + 1 < text.size())
        {
            const std::vector<std::string> pieces = SplitText(text.substr(h + 1), ',');
            for (size_t k = 0; k < pieces.size(); ++k)
            {
                const size_t eq = pieces[k].find('=');
                const std::string id = pieces[k].substr(0, eq);
                // An empty point "{}" adds no leg but still uses up its k, so the indexes keep
                // their rows. "#{A}=120,{}=0,{B}=35.7" gives {A} with 120 at index 0 and {B} with
                // 35 at index 2.
                if (id == "{}")
                    continue;
                RoadRouteLeg leg;
                leg.id = id;
                leg.length = eq == std::string::npos ? 0 : NumberTextToInt(pieces[k].substr(eq + 1));
                leg.index = int(k);
                ev.legs.push_back(leg);
            }
        }
    }
    for (const std::string& f : SplitText(head, ','))
        ev.head.push_back(TrimText(f));
    return ev;
}

bool ParsePublicLeg(const std::string& text, PublicRouteLeg& leg)
{
    // leg is written only at the end, once the whole form has read. Any failure leaves it
    // unchanged.
    if (text.empty() || text[0] != '[')
        return false;
    const size_t comma = text.find(',', 1);
    if (comma == std::string::npos)
        return false;
    const size_t close = text.find(']', comma + 1);
    if (close == std::string::npos)
        return false;
    PublicRouteLeg out;
    out.fromText = text.substr(1, comma - 1);
    out.toText = text.substr(comma + 1, close - comma - 1);
    if (!ParseDecimalInt(out.fromText, out.from) || !ParseDecimalInt(out.toText, out.to))
        return false;
    // Behind "]", the route numbers run up to the last "(", and the time lies between the first
    // "(" and the last ")". For "[3,-1]15,47(600,4)" the routes are "15" and "47", the time is
    // "600" and stops is "4". For a walk such as "[3,5](120)" the routes stay empty.
    const std::string s = text.substr(close + 1);
    const size_t lastOpen = s.rfind('(');
    const std::string routes = lastOpen == std::string::npos ? std::string() : s.substr(0, lastOpen);
    if (!routes.empty())
        out.routes = SplitText(routes, ',');
    std::string time;
    const size_t firstOpen = s.find('(');
    const size_t lastClose = s.rfind(')');
    if (firstOpen != std::string::npos && lastClose != std::string::npos && lastClose > firstOpen)
        time = s.substr(firstOpen + 1, lastClose - firstOpen - 1);
    const size_t c = time.find(',');
    if (c != std::string::npos)
    {
        out.stops = time.substr(c + 1);
        time = time.substr(0, c);
    }
    out.seconds = NumberTextToInt(time);
    leg = out;
    return true;
}

PublicRouteEvent ParsePathMTChanged(const std::string& text)
{
    PublicRouteEvent ev;
    const size_t h = text.find('#');
    for (const std::string& f : SplitText(text.substr(0, h), ','))
        ev.head.push_back(TrimText(f));
    if (h == std::string::npos)
        return ev;
    ev.rest = TrimText(text.substr(h + 1));
    if (ev.rest.empty())
        return ev;
    for (const std::string& v : SplitText(ev.rest, '|'))
    {
        PublicRouteVariant variant;
        // A leg that fails still gets a default entry with valid false, so legs and valid stay the
        // same length as the leg texts. Leg texts are not trimmed, so one that starts with a blank
        // fails the "[" test.
        for (const std::string& legText : SplitText(v, '$'))
        {
            PublicRouteLeg leg;
            const bool ok = ParsePublicLeg(legText, leg);
            variant.legs.push_back(leg);
            variant.valid.push_back(ok);
        }
        ev.variants.push_back(variant);
    }
    return ev;
}

std::string RoutePointsMessage(const std::vector<std::string>& notFound,
                               const std::vector<std::string>& pointIds)
{
    const char* const how = "Выберите адрес или остановку из подсказок или поставьте точку на карте.";
    // Unfound texts come before missing points. One text and several texts get different wording,
    // and each text is quoted in «» and joined by ", ".
    if (!notFound.empty())
    {
        std::string text =
            notFound.size() == 1 ? "Не найден адрес или остановка " : "Не найдены адреса или остановки ";
        for (size_t i = 0; i < notFound.size(); ++i)
            text += (i ? ", «" : "«") + notFound[i] + "»";
        return text + ".\n" + how;
    }
    // Only the first and last point ids must be non-empty; empty ids in between give no message.
    if (pointIds.size() < 2 || pointIds.front().empty() || pointIds.back().empty())
        return std::string("Укажите начало и конец пути.\n") + how;
    return std::string();
}
