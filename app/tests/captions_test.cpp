// The captions of the program's message boxes, each as its place has it: the
// second start, the user database, the settings dialog, the favourites, the
// SMS request, the error report, the update run and the dataset packs.
#include <gtest/gtest.h>

#include "app/DialogRules.h"
#include "app/Tarvix2App.h"
#include "community/FormsLogic.h"
#include "core/DBWrapper.h"
#include "core/UserDatabase.h"
#include "updates/UpdateInstall.h"
#include "view/FavoritesModel.h"

#include <string>

TEST(Captions, EachMessageBoxHasTheCaptionOfItsPlace)
{
    const struct
    {
        const char* message;
        std::string caption;
        const char* expected;
    } rows[] = {
        {"Уже запущено", kAlreadyRunningCaption, "Tarvix2"},
        {"user.db not attached", kUserDbCaption, "Tarvix2"},
        {"Поле \"Альтернативный сервер\" не должно быть пустым", kSettingsMessageCaption, "ТарВикс 2"},
        {"Вы не можете удалить группу.", favorites::kCaption, "Тарвикс"},
        {"Группа содержит ваши элементы.", favorites::kCaption, "Тарвикс"},
        {"Введите номер телефона", community::kSmsMessageCaption, "Тарвикс 2"},
        {"Сообщение не отправлено.", community::kErrorReportMessageCaption, "Сообщить об ошибке в данных"},
        {"Обновление завершено. Перезапуск приложения.", updates::kProgramCaption, "TarVix"},
        {"Не удалось подключиться к серверу обновлений", updates::kProgramCaption, "TarVix"},
        {"Поврежденный файл", updates::kPackCaption, "Tarvix2"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.caption, r.expected) << r.message;
}
