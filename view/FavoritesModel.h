#pragma once
// The favourites folders as the view keeps them: finding and erasing records,
// where a new group goes and whether a group may be deleted. The tree shows
// the folders by id, so no tree item points into the records.
#include "core/Records.h"

#include <cstdint>
#include <string>
#include <vector>

class CDBWrapper;

namespace favorites
{
using Folders = std::vector<FavoritesFolder>;

FavoritesFolder* FindFolder(Folders& folders, int32_t id);
const FavoritesFolder* FindFolder(const Folders& folders, int32_t id);
// Erases the first folder with the id, searching each level in order and a
// folder's children before its later siblings; false when there is none.
bool EraseFolder(Folders& folders, int32_t id);
// The parent of a new group: the parent of the selected folder, -1 at the top.
int32_t NewGroupParent(const Folders& folders, int32_t selectedId);

enum class DeleteCheck
{
    Allowed,
    NoSelection, // nothing selected: nothing happens
    LastGroup,   // it would leave no top-level group: refused with a message
};
DeleteCheck CheckDelete(const Folders& folders, int32_t selectedId);

inline constexpr const char* kNewGroupName = "Новая группа";
inline constexpr const char* kCaption = "Тарвикс";
inline constexpr const char* kLastGroupMessage =
    "Вы не можете удалить группу.\nВ избранном должна быть хотя бы одна группа.";
inline constexpr const char* kDeleteFilledQuestion =
    "Группа содержит ваши элементы.\nВы действительно хотите ее удалить?";
// Told by the star when there is no group to offer.
inline constexpr const char* kNoGroupMessage =
    "В избранном нет ни одной группы.\nСоздайте группу кнопкой «Добавить группу в избранное» в "
    "разделе «Избранное» и добавьте организацию в неё.";
// Told when the user database refuses a change (read-only file, full disk).
inline constexpr const char* kNotAddedMessage =
    "Фирма не добавлена в избранное: базу избранного и заметок "
    "не удалось изменить (файл только для чтения или диск заполнен).";
inline constexpr const char* kNotRemovedMessage =
    "Фирма не убрана из избранного: базу избранного и заметок "
    "не удалось изменить (файл только для чтения или диск заполнен).";
inline constexpr const char* kGroupNotChangedMessage =
    "Группы избранного не изменены: базу избранного и заметок не удалось изменить (файл только для чтения "
    "или диск заполнен).";

// Database and list together. Each returns false when the database refused.
// Adds "Новая группа" beside the selected folder and gives its id.
bool AddGroup(CDBWrapper& db, Folders& folders, int32_t selectedId, int32_t& newId);
bool RenameGroup(CDBWrapper& db, Folders& folders, int32_t id, const std::string& name);
bool DeleteGroup(CDBWrapper& db, Folders& folders, int32_t id);
} // namespace favorites
