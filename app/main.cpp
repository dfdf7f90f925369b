// Sorvane: a small shopping-guide window for the marketplace.

#include <glib.h>

#include <memory>

#include "browser/EngineContext.h"
#include "browser/Sandbox.h"
#include "platform/Application.h"
#include "ui/Unit1.h"

using namespace sorvane::ui;
using sorvane::browser::TEngineContext;

// The version, the maker and the language, readable in the binary, for `strings sorvane`.
extern const char SorvaneVersion[], SorvaneCompany[], SorvaneLanguage[];
const char SorvaneVersion[] = "Sorvane version " SORVANE_VERSION;
const char SorvaneCompany[] = "Sorvane company " SORVANE_COMPANY;
const char SorvaneLanguage[] = "Sorvane language " SORVANE_LANGUAGE;

int main(int, char** argv) {
    // The program takes no arguments; any that are given are ignored.
    Application->CloseOnSessionSignals();
    // The one engine of the program's browsers; it goes after the window, and with it what the
    // engine's sandbox left for the processes that have ended.
    std::unique_ptr<TEngineContext> engine;
    try {
        PrepareEngine();
        Application->Initialize();
        RequireEngineSandbox();
        ChooseEngineScrollBars();
        engine = std::make_unique<TEngineContext>();
        Application->SetTitle(SORVANE_TITLE);
        Application->SetIcon(
            {"/org/sorvane/icons/sorvane-48.png", "/org/sorvane/icons/sorvane-32.png",
             "/org/sorvane/icons/sorvane-24.png", "/org/sorvane/icons/sorvane-16.png"});
        Application->CreateForm(Form1, *engine);
        Application->Run();
    } catch (...) {
        gchar* module = g_path_get_basename(argv[0]);
        const int code = Application->HandleStartupError(module);
        g_free(module);
        return code;
    }
    Application->Shutdown();
    engine.reset();
    return 0;
}
