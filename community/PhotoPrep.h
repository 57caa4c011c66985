#pragma once
// Pictures of the add-photo page: previews, turning, recognising downloads.
// Paths are CP1251. Uses the toolkit's image classes; no window needed.
#include <cstdint>
#include <string>

namespace community
{
constexpr uint64_t kMaxPhotoBytes = 5242880; // 5 MiB, equal accepted
constexpr int kPreviewSide = 350;

// "image/jpeg", "image/png", "image/gif" by the path's extension (any case); empty for others.
std::string PhotoMimeType(const std::string& path);
// The text after the path's last "." (case kept); empty when none.
std::string PhotoExtension(const std::string& path);
// Size of a preview of a w x h picture: the longer side held to 350.
void PreviewSize(int w, int h, int& outW, int& outH);
// Shrinks the picture file in place; false when it was left as it is.
bool MakePreview(const std::string& path);
// Turns both pictures by 90 degrees; false when nothing was rewritten.
bool RotatePhoto(const std::string& workingPath, const std::string& previewPath, bool clockwise);
// "jpg", "gif" or "png" from the first bytes; empty for anything else.
std::string RemotePhotoType(const std::string& body);
// The working copy of a preview path: its file name's own "_preview" dropped.
std::string WorkingCopyOf(const std::string& previewPath);
// File size, or false when the file cannot be opened.
bool PhotoFileSize(const std::string& path, uint64_t& size);
// A JPEG, GIF or PNG (by its extension) whose header checks out and that decodes.
bool IsUsablePicture(const std::string& path);
bool CopyPhotoFile(const std::string& from, const std::string& to);
} // namespace community
