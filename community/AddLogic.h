#pragma once
// The add-review and add-photo window without its window: the two pages, the
// photo items with their files in the photo folder, sending and uploading.
#include "community/CommunityClient.h"
#include "community/ReviewPages.h"
#include "community/ServiceCalls.h"
#include "core/Helpers.h"
#include "core/Records.h"
#include "platform/dom/dom.h"

#include <cstdint>
#include <string>
#include <vector>

namespace community
{
class IAddHost
{
public:
    virtual ~IAddHost() = default;
    // Ends the dialog with IDCANCEL, which hides the window.
    virtual void CloseWindow() = 0;
    // A picture chosen by the user; empty when cancelled.
    virtual std::string ChooseImageFile() = 0;
    virtual void RedrawPage() = 0;
    virtual void Message(const std::string& text, const std::string& caption, bool error) = 0;
    virtual bool EnsureSiteUser() = 0;
    virtual const CSiteUserInfo& SiteUser() = 0;
    // Starts fetching a picture off the GUI thread (a download still running
    // is dropped); its body comes back through AddLogic::RemotePhotoArrived.
    virtual void StartDownload(const std::string& url) = 0;
    // Runs the call on a worker; its answer comes back on the GUI thread with
    // the page then shown. A call asked for while one runs is dropped.
    virtual void StartServiceCall(PageCall call) = 0;
    // The window's sign that a review or photos are on their way (on) or
    // that the answer came (off).
    virtual void ShowSending(bool sending) = 0;
};

// What the download of a picture by its address may take: the upload's
// 5 MB picture limit and a minute in all.
DownloadLimits RemotePhotoLimits();

class AddLogic
{
public:
    // photoFolder: where the copies and previews live; emptied here and at the end.
    AddLogic(IAddHost& host, CommunityClientFactory clients, const TemplateMap* templates,
             std::string imagePath, std::string photoFolder);
    ~AddLogic();
    // The view's city or templates changed: later calls use these.
    void SetService(CommunityClientFactory clients, const TemplateMap* templates);

    // Switch the mode and firm; the page to load. The window shows it.
    std::string StartReview(int firmId, std::vector<CIdText> offices);
    std::string StartPhoto(int firmId);
    std::string BuildPage() const { return m_photoMode ? BuildPhotoPage() : BuildReviewPage(); }
    std::string BuildReviewPage() const;
    std::string BuildPhotoPage() const;

    void OnDocumentEvent(dom::IDomEvent* event, dom::IDomDocument* document);

    // Photo items (the page's document is changed in place).
    bool AddPhotoItem(dom::IDomDocument* document, const std::string& path);
    // A web address asks the host for its picture; false for anything else.
    bool RequestRemotePhoto(dom::IDomDocument* document, const std::string& url);
    // The download's progress and its end (body empty on failure): a JPEG,
    // GIF or PNG body is stored in the photo folder and added as an item.
    void ShowDownloadProgress(dom::IDomDocument* document, int64_t received, int64_t length);
    void RemotePhotoArrived(dom::IDomDocument* document, const std::string& body, inet::Error error);
    // The download file for a picture body; empty when it is no picture or cannot be written.
    std::string StoreRemotePhoto(const std::string& body);
    // False when nothing was sent (no login, no photos); otherwise the
    // answer hides the window.
    bool UploadPhotos(dom::IDomDocument* document);
    void SendReview(dom::IDomDocument* document);

    int FirmId() const { return m_firmId; }
    bool PhotoMode() const { return m_photoMode; }
    int NextPhotoNumber() const { return m_nextPhotoNumber; }
    int PhotoItemCount() const { return m_photoItemCount; }
    const std::string& PhotoFolder() const { return m_photoFolder; }
    const std::vector<CIdText>& Offices() const { return m_offices; }

private:
    void ShowSendPanels(dom::IDomDocument* document, bool show);
    // The sign while a call runs: the window's and the page's send button
    // disabled; off again on the page of the same show only.
    void ShowSending(dom::IDomDocument* document, const char16_t* button, bool sending, int page);
    // Why a call brought no answer, as the user is told.
    static std::string NoAnswerText(const std::string& failure);
    void Rotate(dom::IDomElement* div, dom::IDomDocument* document, bool clockwise);
    void RemoveItem(dom::IDomElement* div, dom::IDomDocument* document);
    // A path the page names for one of our own photo files.
    bool InPhotoFolder(const std::string& path) const;
    void AfterChooseFile(dom::IDomDocument* document);
    void SetDownloadStatus(dom::IDomDocument* document, const std::string& text);

    IAddHost& m_host;
    CommunityClientFactory m_clients;
    const TemplateMap* m_templates;
    std::string m_imagePath;
    std::string m_photoFolder;
    int m_firmId = -1;
    std::vector<CIdText> m_offices;
    bool m_photoMode = false;
    int m_nextPhotoNumber = 0;
    int m_photoItemCount = 0;
    // Counts the pages started: a review's answer closes only its own page.
    int m_page = 0;
};
} // namespace community
