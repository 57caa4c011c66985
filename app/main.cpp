// Tarvix2: the city guide.
#include "app/Tarvix2App.h"
#include "platform/base/timeline.h"

int main()
{
    timeline::Mark("main");
    CTarvix2App& app = TheApp();
    // ExitInstance runs even after a failed start; only a refused start exits 1, while a second
    // instance exits 0.
    if (!app.InitInstance())
    {
        app.ExitInstance();
        return app.StartRefused() ? 1 : 0;
    }
    app.Run();
    return app.ExitInstance();
}
