// Banners and articles: pictures and help files stored as blobs, written out
// into the machine-wide data folder or handed out as shared buffers.
#include "core/DBStatement.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/Sql.h"
#include "platform/base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

namespace
{
// True when the file is a regular file of exactly these bytes: one open and
// one read, the size compared before anything is read.
bool FileHolds(const std::string& path, const std::string& bytes)
{
    const int fd = paths::OpenRegularFile(path);
    if (fd < 0)
        return false;
    struct stat st;
    bool same = ::fstat(fd, &st) == 0 && uint64_t(st.st_size) == bytes.size();
    if (same)
    {
        std::string held(bytes.size() + 1, '\0'); // one byte more shows a file that grew meanwhile
        size_t done = 0;
        for (ssize_t n; done < held.size() && (n = ::read(fd, held.data() + done, held.size() - done)) != 0;)
        {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            done += size_t(n);
        }
        same = done == bytes.size() && held.compare(0, done, bytes) == 0;
    }
    ::close(fd);
    return same;
}

std::string ExtensionBySignature(const std::string& b)
{
    if (b.size() >= 3 && b.compare(0, 3, "GIF") == 0)
        return "gif";
    if (b.size() >= 4 && b.compare(1, 3, "PNG") == 0)
        return "png";
    if (b.size() >= 10 && b.compare(6, 4, "JFIF") == 0)
        return "jpg";
    return "bmp";
}
} // namespace

void CDBWrapper::SaveBannerToFile(Statement& st, int column, FirmCard& card, int32_t idBranch,
                                  const std::string& kind)
{
    const std::string bytes = st.Blob(column);
    if (!bytes.empty())
        card.bannerFile = WriteBannerFile(bytes, idBranch, kind);
}

std::string CDBWrapper::WriteBannerFile(const std::string& bytes, int32_t idBranch, std::string kind)
{
    // Until the owner names the folder there is nowhere to write: the bare
    // name would land in the root folder.
    if (m_bannerDir.empty())
        return std::string();
    const std::string path =
        m_bannerDir + "/banner_" + kind + "_" + std::to_string(idBranch) + "." + ExtensionBySignature(bytes);
    // A list shows the same banners again and again: a file that already holds
    // these bytes is left as it is instead of being written once more.
    if (!FileHolds(path, bytes))
        WriteStringToFile(bytes, path);
    if (kind == "b")
        m_listBannerFiles.emplace(idBranch, path);
    return path;
}

void CDBWrapper::LoadCityBanners()
{
    m_cityBanners.clear();
    Statement st(m_sqlite, CityFilter(sql::kCityBanners));
    while (st.Step())
    {
        std::string bytes = st.Blob(1);
        if (bytes.empty())
            continue;
        CityBanner b;
        b.idBranch = st.Int(0);
        b.size = int32_t(bytes.size());
        b.picture = std::make_shared<const std::string>(std::move(bytes));
        b.idArticle = st.IsNull(2) ? -1 : st.Int(2);
        m_cityBanners.push_back(std::move(b));
    }
}

void CDBWrapper::ExtractArticle(int32_t idArticle)
{
    Statement st(m_sqlite, sql::kExtractArticle);
    st.Bind(1, idArticle);
    if (st.Step() && !m_articleDir.empty())
    {
        WriteStringToFile(st.Blob(0), m_articleDir + "/" + std::to_string(idArticle) + ".chm");
        m_extractedArticles.insert(idArticle);
    }
}

std::string CDBWrapper::GetArticleData(int32_t idArticle)
{
    Statement st(m_sqlite, sql::kArticleData);
    st.Bind(1, idArticle);
    return st.Step() ? st.Blob(0) : std::string();
}

void CDBWrapper::GetStartupBanners(std::list<CTextPair>& out)
{
    Statement st(m_sqlite, sql::kStartupBanners);
    while (st.Step())
        out.emplace_back(st.Blob(0), st.Blob(1));
    std::vector<CTextPair> all(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    std::mt19937 engine(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    std::shuffle(all.begin(), all.end(), engine);
    out.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
}
