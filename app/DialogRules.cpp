/*
 * Holds the dialog logic that needs no window: filling the about page, screening its links,
 * checking the settings input, tracking the firm card list and laying out the settings, note and
 * card windows. All layouts take a TextMeasure, so sizes follow the real font. PlaceDialogButtons
 * finishes the settings and note layouts by widening the client to fit OK and cancel. It also sets
 * the client height below them.
 */
#include "app/DialogRules.h"
#include "core/ProgramName.h"

#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/ui/gdi.h"
#include "platform/ui/messages.h"

#include <algorithm>

namespace
{
// Lowercases each byte as a cp1251 character.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = cp1251::ToLower(c);
    return text;
}

// Only the first bytes of text, as many as the prefix has, are lowercased and compared, so the
// prefix must already be lowercase. Text shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    return Lower(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

std::string Trim(const std::string& text)
{
    // Text made only of blanks trims to an empty string.
    const char* blanks = " \t\r\n";
    const size_t from = text.find_first_not_of(blanks);
    if (from == std::string::npos)
        return std::string();
    return text.substr(from, text.find_last_not_of(blanks) - from + 1);
}
} // namespace

std::string ComposeAboutPage(std::string page, const std::string& imagePath, const std::string& version,
                             const std::string& dataDate)
{
    // The shared page style names the picture folder as the info panel's pages do.
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", imagePath);
    ReplaceAll(page, "<!--IMG_PATH-->", imagePath);
    // The version and date are HTML-escaped; the image path is inserted as given.
    ReplaceAll(page, "<!--VERSION-->", EscapeHtml(version));
    ReplaceAll(page, "<!--DATE-->", EscapeHtml(FormatDateDMY(dataDate)));
    return page;
}

std::string AboutLinkToOpen(const std::string& eventType, const std::string& tagName,
                            const std::string& siteHref)
{
    // Anything other than a click on an a element yields an empty string, meaning nothing is
    // opened.
    if (eventType != "click" || Lower(tagName) != "a")
        return std::string();
    if (!StartsWithNoCase(siteHref, "http://") && !StartsWithNoCase(siteHref, "https://"))
        return std::string();
    // One address, nothing the opener could read as more than that.
    for (unsigned char c : siteHref)
        if (c <= ' ' || c == 0x7F)
            return std::string();
    return siteHref;
}

const char* const kEmptyServerMessage = "Поле \"Альтернативный сервер\" не должно быть пустым";
const char* const kSettingsMessageCaption = "ТарВикс 2";

std::string SettingsNotSavedMessage(const std::string& folder)
{
    return "Настройки не сохранены: не удаётся записать в папку настроек\n" + folder +
           "\n\nПроверьте, что на диске есть место и папка доступна для записи.";
}

// The server text is trimmed first. It may be empty only when the default server is chosen, and in
// that case it is accepted as empty.
SettingsVerdict CheckSettings(const SettingsChoice& choice)
{
    SettingsVerdict verdict;
    std::string server = Trim(choice.alternativeServer);
    if (!choice.useDefaultServer && server.empty())
    {
        verdict.message = kEmptyServerMessage;
        return verdict;
    }
    // https is kept as typed too: the update download speaks it.
    static const char* const kSchemes[] = {"http://", "https://", "ftp://", "file://"};
    if (!server.empty() && std::none_of(std::begin(kSchemes), std::end(kSchemes),
                                        [&](const char* scheme) { return StartsWithNoCase(server, scheme); }))
        server = "file://" + server;
    verdict.accepted = true;
    verdict.alternativeServer = std::move(server);
    return verdict;
}

// A stored choice decides on its own; without one, the default server is shown when the
// alternative server is blank.
bool DefaultServerShown(const int* storedChoice, const std::string& alternativeServer)
{
    if (storedChoice)
        return *storedChoice != 0;
    return Trim(alternativeServer).empty();
}

// ---- Firm card window ----

const char* const FirmCardList::kTitlePrefix = "Список вынесенных фирм: ";

// Removes the two page markers and switches the top banners on.
std::string FirmCardList::PrepareCardPage(std::string page)
{
    ReplaceAll(page, "<!--PAGE_0_START-->", "");
    ReplaceAll(page, "<!--PAGE_0_END-->", "");
    ReplaceAll(page, "var top_banners = false;", "var top_banners = true;");
    return page;
}

bool FirmCardList::Add(int firmId, const std::string& page)
{
    // A firm already in the list is refused and the page is left unchanged.
    if (m_ids.count(firmId))
        return false;
    // Each added card replaces the stored page with the prepared copy of the page passed in.
    m_page = PrepareCardPage(page);
    m_ids.insert(firmId);
    ++m_count;
    return true;
}

bool FirmCardList::Remove(int firmId, const std::string& pageNow)
{
    // Unknown ids return false. Otherwise the count drops (never below zero) and the page passed
    // in becomes the stored page.
    if (!m_ids.erase(firmId))
        return false;
    if (m_count > 0)
        --m_count;
    m_page = pageNow;
    return true;
}

void FirmCardList::Clear()
{
    m_count = 0;
    m_ids.clear();
    m_page.clear();
}

std::string FirmCardList::Title() const
{
    // The title is the prefix followed by the card count.
    return kTitlePrefix + std::to_string(m_count);
}

bool IsCardTop(const std::string& objectType)
{
    return objectType == "card_top_collapsed" || objectType == "card_top_expanded";
}

// ---- Layouts ----

const LaidControl* DialogLayoutResult::Find(UINT id) const
{
    // Returns the first control with the id, or null when there is none.
    for (const LaidControl& c : controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

namespace
{
constexpr int kMargin = 16;
constexpr int kButtonPadding = 36; // both sides of a button's text
constexpr int kMinButtonWidth = 92;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 10;

int TextWidth(const TextMeasure& measure, const std::string& text)
{
    return int(measure(text).cx);
}

int LineHeight(const TextMeasure& measure)
{
    // The sample text has both a tall capital and a descender, so the height covers a whole line.
    // It is never less than 16.
    return std::max<int>(16, int(measure("Йg").cy));
}

// OK and cancel at the bottom right of a client of the given width; the
// height grows to hold them.
void PlaceDialogButtons(const TextMeasure& measure, DialogLayoutResult& out, int top, int margin)
{
    // Both buttons get the larger of the two widths and are at least 92 wide.
    const int ok = std::max(kMinButtonWidth, TextWidth(measure, "OK") + kButtonPadding);
    const int cancel = std::max(kMinButtonWidth, TextWidth(measure, "Отмена") + kButtonPadding);
    const int width = std::max(ok, cancel);
    // Example: margin 10 and width 92 need 10*2 + 92*2 + 10 = 214. A 273-wide client therefore
    // stays as it is, with cancel at 171..263 and OK at 69..161.
    out.client.cx = std::max<LONG>(out.client.cx, margin * 2 + width * 2 + kButtonGap);
    const int right = int(out.client.cx) - margin;
    // Cancel is added first, then OK to its left.
    out.controls.push_back(
        {IDCANCEL, "Отмена", ui::MakeRect(right - width, top, right, top + kButtonHeight)});
    out.controls.push_back(
        {IDOK, "OK",
         ui::MakeRect(right - width * 2 - kButtonGap, top, right - width - kButtonGap, top + kButtonHeight)});
    out.client.cy = top + kButtonHeight + margin;
}
} // namespace

DialogLayoutResult LayoutSettingsDialog(const TextMeasure& measure)
{
    DialogLayoutResult out;
    const int line = LineHeight(measure);
    // Example: a 16-pixel line gives row 26 and editHeight 26, so the label's offset against the
    // edit is 0.
    const int row = line + 10;
    const int indent = kMargin + kCheckBoxWidth;
    const int editWidth = 240;
    const int editHeight = std::max(26, line + 10);

    int y = kMargin;
    int right = 0;
    auto add = [&](UINT id, const char* text, int left, int top, int width, int height)
    {
        out.controls.push_back({id, text, ui::MakeRect(left, top, left + width, top + height)});
        // right tracks the widest control, which sets the client width below.
        right = std::max(right, left + width);
    };
    auto heading = [&](UINT id, const char* text)
    {
        add(id, text, kMargin, y, TextWidth(measure, text) + 8, line + 4);
        y += line + 12;
    };
    auto check = [&](UINT id, const char* text)
    {
        add(id, text, kMargin, y, kCheckBoxWidth + TextWidth(measure, text) + 4, row);
        y += row + 4;
    };

    heading(IDC_SETTINGS_GROUP_UPDATES, "Обновления");
    check(IDC_SETTINGS_DEFAULT_SERVER, "Использовать сервер обновлений ТарВикс");
    const char* labelText = "Альтернативный сервер:";
    const int labelWidth = TextWidth(measure, labelText) + 4;
    // The label is centred vertically against the edit box beside it.
    add(IDC_SETTINGS_SERVER_LABEL, labelText, indent, y + (editHeight - row) / 2, labelWidth, row);
    add(IDC_SETTINGS_SERVER, "", indent + labelWidth + 8, y, editWidth, editHeight);
    y += editHeight + 18;

    heading(IDC_SETTINGS_GROUP_INTERFACE, "Интерфейс");
    check(IDC_SETTINGS_RECEIVE, "Получать данные об организациях с сервера");
    check(IDC_SETTINGS_INVERT, "Инвертировать колесо мыши");

    // The client is at least 440 wide.
    out.client.cx = std::max(440, right + kMargin);
    // The headings draw their rule to the right margin.
    for (LaidControl& c : out.controls)
        if (c.id == IDC_SETTINGS_GROUP_UPDATES || c.id == IDC_SETTINGS_GROUP_INTERFACE)
            c.rect.right = out.client.cx - kMargin;
    PlaceDialogButtons(measure, out, y + 10, kMargin);
    return out;
}

const CardButtonFace kCardButtons[3] = {
    {IDC_CARD_PRINT, "Печать"}, {IDC_CARD_FAVORITES, "В избранное"}, {IDC_CARD_CLEAR, "Очистить"}};

std::vector<int> CardButtonWidths(const TextMeasure& measure)
{
    std::vector<int> widths;
    for (const CardButtonFace& b : kCardButtons)
        widths.push_back(10 + kCardButtonIcon + 6 + TextWidth(measure, b.text) + 14);
    return widths;
}

int CardWindowHitTest(POINT client, SIZE clientSize)
{
    constexpr int kEdge = 5;
    // Points outside the client count as client. The 5-pixel bottom band is checked first, so the
    // bottom corners resize rather than drag.
    if (client.x < 0 || client.y < 0 || client.x >= clientSize.cx || client.y >= clientSize.cy)
        return HTCLIENT;
    if (client.y >= clientSize.cy - kEdge)
        return HTBOTTOM;
    // Example: in a 400 x 300 client, (2, 100) is HTCAPTION and (200, 297) is HTBOTTOM.
    if (client.y < kEdge || client.x < kEdge || client.x >= clientSize.cx - kEdge)
        return HTCAPTION;
    return HTCLIENT;
}

void LayoutCardWindow(int cw, int ch, int buttonHeight, RECT& html, std::vector<RECT>& buttons)
{
    // Example: ch 400 and buttonHeight 30 give the page a height of 360 and put the buttons at
    // 365..395. Each button keeps its left edge and width.
    html = ui::MakeRect(0, 0, cw, std::max(0, ch - buttonHeight - 10));
    const int top = ch - buttonHeight - 5;
    for (RECT& b : buttons)
    {
        const int width = b.right - b.left;
        b.top = top;
        b.bottom = top + buttonHeight;
        b.right = b.left + width;
    }
}

DialogLayoutResult LayoutNoteDialog(const TextMeasure& measure)
{
    DialogLayoutResult out;
    // 182 x 89 dialog units of the program's 8-point dialog font.
    out.client.cx = 273;
    const int margin = 10;
    // 145 - 10 - 30 puts the buttons at 105, so the client ends at 145 once PlaceDialogButtons
    // adds the margin.
    const int buttonsTop = 145 - margin - kButtonHeight;
    out.controls.push_back(
        {IDC_NOTE_EDIT, "", ui::MakeRect(margin, margin, int(out.client.cx) - margin, buttonsTop - margin)});
    PlaceDialogButtons(measure, out, buttonsTop, margin);
    // Wider buttons widen the edit too.
    out.controls.front().rect.right = int(out.client.cx) - margin;
    return out;
}
