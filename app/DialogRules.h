#pragma once
// Rules of the about, settings, firm card and note windows that need no
// window: the about page and its links, the settings check, the card
// window's list (page, ids, count, title) and the layouts of the windows'
// controls, measured with whatever text measurer the caller gives.
#include "platform/base/wintypes.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

// ---- About page ----

// The about template with the picture folder, the version and the data date
// (year.month.day, shown day first) put in; version and date are escaped.
std::string ComposeAboutPage(std::string page, const std::string& imagePath, const std::string& version,
                             const std::string& dataDate);
// The address a page event asks to open: a click on an "A" element whose
// "site_href" holds an http or https address; empty for anything else.
std::string AboutLinkToOpen(const std::string& eventType, const std::string& tagName,
                            const std::string& siteHref);

// ---- Settings ----

struct SettingsChoice
{
    bool receiveData = false;
    bool useDefaultServer = false;
    bool invertWheel = false;
    std::string alternativeServer; // as typed
};

struct SettingsVerdict
{
    bool accepted = false;
    std::string message;           // why the dialog stays open
    std::string alternativeServer; // what is written when accepted
};

// The dialog's check on OK: the typed server trimmed, required while the
// default server is off, "file://" put before a text with no known scheme; an
// empty server (the default in use) stays empty.
SettingsVerdict CheckSettings(const SettingsChoice& choice);
// Whether the dialog opens with the default server in use: as stored, and on
// a profile that holds no choice yet, whenever no alternative server is set,
// so that the untouched dialog passes its own check.
bool DefaultServerShown(const int* storedChoice, const std::string& alternativeServer);
extern const char* const kEmptyServerMessage;
extern const char* const kSettingsMessageCaption;
// What the settings dialog says when the profile in this folder did not take its values.
std::string SettingsNotSavedMessage(const std::string& folder);

// ---- Firm card window ----

// The window's list of cards: the page shown, the firm ids, the count and
// the title follow each other.
class FirmCardList
{
public:
    static const char* const kTitlePrefix;

    // The page as the window shows it: the first page's markers gone and the
    // top banners switched on.
    static std::string PrepareCardPage(std::string page);

    // False, and nothing changes, when the firm is already shown.
    bool Add(int firmId, const std::string& page);
    // A card removed inside the page: the id leaves the set, the page is the
    // document's text now. False when the id was not shown.
    bool Remove(int firmId, const std::string& pageNow);
    void Clear();

    bool Contains(int firmId) const { return m_ids.count(firmId) != 0; }
    unsigned Count() const { return m_count; }
    const std::set<int>& Ids() const { return m_ids; }
    const std::string& Page() const { return m_page; }
    std::string Title() const;

private:
    unsigned m_count = 0;
    std::set<int> m_ids;
    std::string m_page;
};

// "object_type" values of the cards that the clear command removes.
bool IsCardTop(const std::string& objectType);

// ---- Layouts ----

// Width and height of a text in the font of the window that shows it.
using TextMeasure = std::function<SIZE(const std::string& text)>;

struct LaidControl
{
    UINT id = 0;
    std::string text;
    RECT rect{};
};

struct DialogLayoutResult
{
    SIZE client{};
    std::vector<LaidControl> controls;
    const LaidControl* Find(UINT id) const;
};

// Ids of the settings dialog (group headings have ids of their own).
constexpr UINT IDC_SETTINGS_RECEIVE = 1025, IDC_SETTINGS_DEFAULT_SERVER = 1026, IDC_SETTINGS_SERVER = 1003,
               IDC_SETTINGS_INVERT = 1029, IDC_SETTINGS_SERVER_LABEL = 1027,
               IDC_SETTINGS_GROUP_UPDATES = 1040, IDC_SETTINGS_GROUP_INTERFACE = 1041;
// Check boxes take the box and a gap before their text.
constexpr int kCheckBoxWidth = 22;

// Headings, check boxes, the server line and the two buttons, each wide
// enough for its text; the client grows with the longest line.
DialogLayoutResult LayoutSettingsDialog(const TextMeasure& measure);

// The card window: its buttons side by side at the bottom, each wide enough
// for its picture's text; the page fills the rest.
constexpr UINT IDC_CARD_PRINT = 1018, IDC_CARD_FAVORITES = 1020, IDC_CARD_CLEAR = 1022, IDC_CARD_HTML = 1009;
struct CardButtonFace
{
    UINT id;
    const char* text;
};
extern const CardButtonFace kCardButtons[3];
constexpr int kCardButtonHeight = 28;
constexpr int kCardButtonIcon = 20; // the picture's sign before its text
// Button widths for their texts.
std::vector<int> CardButtonWidths(const TextMeasure& measure);
// The window's controls at a client size: the page above, the buttons keeping
// their x and width and moving to the bottom.
// What a press on the card window's own surface does: within 5 pixels of
// the bottom edge it sizes the window (HTBOTTOM), within 5 pixels of the top,
// left or right edge it moves it (HTCAPTION); elsewhere HTCLIENT.
int CardWindowHitTest(POINT client, SIZE clientSize);
void LayoutCardWindow(int clientWidth, int clientHeight, int buttonHeight, RECT& html,
                      std::vector<RECT>& buttons);

// The note dialog: the note edit above, OK and cancel at the bottom right.
constexpr UINT IDC_NOTE_EDIT = 1031;
DialogLayoutResult LayoutNoteDialog(const TextMeasure& measure);
