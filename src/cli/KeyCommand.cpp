// korvelctl key: the key list's commands without the window. "add", "edit" and "remove" are the "+", "..." and "-"
// buttons: the key is loaded and proven before it is saved, never made active here; a code word, when one is set,
// guards editing and removing.

#include "CommandOptions.h"
#include "CommandRegistry.h"
#include "ConsoleLog.h"
#include "KeyOptions.h"
#include "KeyStoreSession.h"

#include "app/KeyRecord.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

namespace korvel::cli {

namespace {

// Declared ahead so that KeyGroup, defined before RunKey, can hold its address.
int RunKey(const std::vector<std::string>& AArgs);

// Each command's usage is one line, and the lines are joined by newlines. UsageError prints the
// first line after "usage: korvelctl " and indents the rest.
const std::string KeyUsage = std::string("key list [--json]\n") + "key add " + KeyOptionsUsage +
                             " [--save-password] [--auto-start]\n" + "key edit SN " + KeyOptionsUsage +
                             " [--save-password] [--auto-start] [--code-word-env VAR | --code-word-file PATH]\n" +
                             "key remove SN [--yes] [--code-word-env VAR | --code-word-file PATH]";

const TCommandGroup KeyGroup{
    "key", KeyUsage, RunKey,
    "key list\tlist the key store, tab-separated (--json: a JSON array)\n"
    "key add\tload and prove a key, then save it in the key store; a client of the companion service "
    "(ONLY_CLIENT_FOR_SERVICE) saves it in the service's store and, with --save-password --auto-start, has the "
    "service activate it\n"
    "key edit\tchange the settings of the saved key SN (inactive); the code word when one is set\n"
    "key remove\tremove the key SN from the key store, asking first unless --yes; the code word when one is set"};

// The options of this group; the key's own options are left for ParseKeyOptions.
struct TKeyCommandOptions {
    bool Json = false;
    bool SavePassword = false;
    bool AutoStart = false;
    bool Yes = false;
    std::optional<std::string> CodeWordEnv;
    std::optional<std::string> CodeWordFile;
    // Every argument ReadOptions does not recognise lands here, in order. ParseKeyOptions then
    // checks these as key options, and list and remove reject them as surplus.
    std::vector<std::string> KeyOptions;
};

// Reads AArgs from AFirst on. An option that takes a value consumes the next argument, and an
// option given twice keeps its last value.
TKeyCommandOptions ReadOptions(const std::vector<std::string>& AArgs, std::size_t AFirst)
{
    TKeyCommandOptions options;
    for (std::size_t i = AFirst; i < AArgs.size(); ++i) {
        const std::string& arg = AArgs[i];
        auto value = [&]() -> std::string {
            // A value-taking option given as the last argument, such as a trailing
            // "--code-word-env", is a usage error rather than a read past the end.
            if (i + 1 >= AArgs.size())
                throw EUsage(arg + " потребує значення");
            return AArgs[++i];
        };
        if (arg == "--json")
            options.Json = true;
        else if (arg == "--save-password")
            options.SavePassword = true;
        else if (arg == "--auto-start")
            options.AutoStart = true;
        else if (arg == "--yes")
            options.Yes = true;
        else if (arg == "--code-word-env")
            options.CodeWordEnv = value();
        else if (arg == "--code-word-file")
            options.CodeWordFile = value();
        else
            options.KeyOptions.push_back(arg);
    }
    // This is checked after the loop, so the order of the two options does not matter.
    if (options.CodeWordEnv && options.CodeWordFile)
        throw EUsage("--code-word-env і --code-word-file не поєднуються");
    return options;
}

// Nullopt when neither source was named; a named source that cannot be read is a usage error, not
// an empty code word.
std::optional<std::string> CodeWord(const TKeyCommandOptions& AOptions)
{
    if (AOptions.CodeWordEnv) {
        const char* value = std::getenv(AOptions.CodeWordEnv->c_str());
        if (!value)
            throw EUsage("--code-word-env: змінну середовища " + *AOptions.CodeWordEnv + " не задано");
        return value;
    }
    if (AOptions.CodeWordFile) {
        std::ifstream in(*AOptions.CodeWordFile, std::ios::binary);
        if (!in)
            throw EUsage("--code-word-file: не вдалося прочитати \"" + *AOptions.CodeWordFile + "\"");
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Only trailing line ends are dropped, so a file holding "word\r\n" gives "word" while
        // inner spaces and line ends stay.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    return std::nullopt;
}

std::string YesNo(bool AValue)
{
    return AValue ? "так" : "ні";
}

int ListKeys(const TKeyCommandOptions& AOptions)
{
    // list takes no key options, so any argument that was not recognised lands here, and the first
    // one is named.
    if (!AOptions.KeyOptions.empty())
        throw EUsage("зайвий аргумент \"" + AOptions.KeyOptions.front() + "\"");
    // The library is not started, because listing only reads the registry's rows.
    TKeyStoreSession session(false);
    TKeyJson list = TKeyJson::array();
    if (!AOptions.Json)
        std::cout << "SN\tВидавець\tКлюч\tСтрок\tОрганізація\tЄДРПОУ\tПІБ\tІПН\tАвтозапуск\tПароль\n";
    for (std::size_t row = 0; row < session.Registry().Count(); ++row) {
        const TKeyRecord record = session.Registry().Row(row);
        if (AOptions.Json) {
            // The JSON keeps the raw booleans; the tab-separated form prints them through YesNo.
            list.push_back({{"SN", record.SN},
                            {"CREATOR", record.CREATOR},
                            {"KEY_PATH", record.KEY_PATH},
                            {"DURATION", FormatDateDMY(record.DURATION)},
                            {"NAME_EDRPOU", record.NAME_EDRPOU},
                            {"EDRPOU", record.EDRPOU},
                            {"FIO", record.FIO},
                            {"INN", record.INN},
                            {"AUTO_START", record.AUTO_START},
                            {"SAVE_PASS", record.SAVE_PASS}});
            continue;
        }
        std::cout << record.SN << '\t' << record.CREATOR << '\t' << record.KEY_PATH << '\t'
                  << FormatDateDMY(record.DURATION) << '\t' << record.NAME_EDRPOU << '\t' << record.EDRPOU << '\t'
                  << record.FIO << '\t' << record.INN << '\t' << YesNo(record.AUTO_START) << '\t'
                  << YesNo(record.SAVE_PASS) << '\n';
    }
    if (AOptions.Json)
        std::cout << list.dump(2) << '\n';
    return ExitOk;
}

TPrivateKey KeyFromOptions(const TKeyCommandOptions& AOptions)
{
    TPrivateKey key = ParseKeyOptions(AOptions.KeyOptions);
    // These two flags come from this group's options and overwrite the parsed key's fields.
    key.pkSavePass = AOptions.SavePassword;
    key.pkAutoStart = AOptions.AutoStart;
    return key;
}

// Selects the row of ASN; false, said on stderr, when the list has none.
bool SelectRow(TKeyStoreSession& ASession, const std::string& ASN)
{
    // EditKey and RemoveKey select the row here before calling a command that is given no SN.
    const auto row = ASession.Registry().FindRow(ASN);
    if (!row) {
        std::cerr << "korvelctl key: у " << ASession.Registry().Store().FileName() << " немає ключа " << ASN << '\n';
        return false;
    }
    ASession.Registry().SetCurrent(*row);
    return true;
}

bool StoreHolds(TKeyStoreSession& ASession, const std::string& ASN)
{
    // This looks in the store's saved entries rather than the registry, whose rows may include one
    // the store failed to write.
    const auto entries = ASession.Registry().Store().Entries();
    return std::any_of(entries.begin(), entries.end(), [&](const auto& AEntry) { return AEntry.first == ASN; });
}

// A client of the companion service has the service activate a key saved with its password for the start; the
// reason it refused (or could not be asked) is already on stderr.
int ReportServiceActivation(TKeyStoreSession& ASession, const TKeyRecord& AAdded)
{
    // Any message the user interface collected during the add is taken as the service having
    // refused, or having been unreachable.
    if (!ASession.User().Messages().empty()) {
        std::cerr << "korvelctl key add: ключ " << AAdded.SN << " збережено, але служба його не активувала"
                  << std::endl;
        return ExitFailure;
    }
    // A success without both flags means activation was never requested, and the message says so.
    if (AAdded.SAVE_PASS && AAdded.AUTO_START)
        std::cout << "Служба активувала ключ " << AAdded.SN << std::endl;
    else
        std::cout << "Службу не попрошено активувати ключ " << AAdded.SN
                  << ": для цього додайте його з паролем і автозапуском (--save-password --auto-start)" << std::endl;
    return ExitOk;
}

int AddKey(const TKeyCommandOptions& AOptions)
{
    // The options are parsed before the console log and the session exist, so a usage error is
    // thrown before the library starts.
    TPrivateKey key = KeyFromOptions(AOptions);
    // Declared before the session, so it is destroyed after it: lines logged while the session
    // shuts the library down still reach the console.
    const TConsoleLog consoleLog;
    TKeyStoreSession session(true);
    // Resolves a device key's medium to concrete indices after the session has started the
    // library, and before SetKeySettings hands the key over.
    ResolveKeyMedia(key);
    session.User().SetKeySettings(key);
    const std::size_t before = session.Registry().Count();
    session.Commands().AddKey();
    // The command returns no result, so an unchanged row count means the key was not added.
    if (session.Registry().Count() == before) {
        std::cerr << "korvelctl key add: ключ не додано\n";
        return ExitFailure;
    }
    // Read as the added row; its SN is then checked against the written store.
    const TKeyRecord added = session.Registry().Current();
    // The row is listed even when the store could not be written (a full disk): only a saved key is added.
    if (!StoreHolds(session, added.SN)) {
        std::cerr << "korvelctl key add: ключ не збережено у " << session.Registry().Store().FileName() << '\n';
        return ExitFailure;
    }
    std::cout << "Ключ " << added.SN << " (" << added.FIO << ") додано до " << session.Registry().Store().FileName()
              << std::endl;
    if (session.ServiceClient())
        return ReportServiceActivation(session, added);
    return ExitOk;
}

int EditKey(const std::string& ASN, const TKeyCommandOptions& AOptions)
{
    TPrivateKey key = KeyFromOptions(AOptions);
    const TConsoleLog consoleLog;
    TKeyStoreSession session(true);
    if (!SelectRow(session, ASN))
        return ExitFailure;
    ResolveKeyMedia(key);
    session.User().SetKeySettings(key);
    // Set only when --code-word-env or --code-word-file was given.
    if (const auto codeWord = CodeWord(AOptions))
        session.User().SetCodeWord(*codeWord);
    // EditKey returns nothing, so comparing UPDATE before and after tells whether the edit
    // happened.
    const TKeyRecord before = session.Registry().Current();
    session.Commands().EditKey();
    const TKeyRecord after = session.Registry().Current();
    // For a service client, a changed row together with messages means the edit was saved but
    // activation failed. This is checked first so that this case is not reported as unchanged.
    if (session.ServiceClient() && after.UPDATE != before.UPDATE && !session.User().Messages().empty()) {
        std::cerr << "korvelctl key edit: ключ " << after.SN << " змінено, але служба його не активувала" << std::endl;
        return ExitFailure;
    }
    if (!session.User().Messages().empty() || after.UPDATE == before.UPDATE) {
        std::cerr << "korvelctl key edit: ключ не змінено\n";
        return ExitFailure;
    }
    std::cout << "Ключ " << after.SN << " змінено" << std::endl;
    return ExitOk;
}

int RemoveKey(const std::string& ASN, const TKeyCommandOptions& AOptions)
{
    if (!AOptions.KeyOptions.empty())
        throw EUsage("зайвий аргумент \"" + AOptions.KeyOptions.front() + "\"");
    // Removing loads no key, so the library is not started.
    TKeyStoreSession session(false);
    if (!SelectRow(session, ASN))
        return ExitFailure;
    if (const auto codeWord = CodeWord(AOptions))
        session.User().SetCodeWord(*codeWord);
    // --yes answers the confirmation ahead of time.
    if (AOptions.Yes)
        session.User().SetAnswer(true);
    const std::size_t before = session.Registry().Count();
    session.Commands().DeleteKey();
    // As with add, an unchanged row count means nothing was removed, whatever the reason.
    if (session.Registry().Count() == before) {
        std::cerr << "korvelctl key remove: ключ не видалено\n";
        return ExitFailure;
    }
    std::cout << "Ключ " << ASN << " видалено" << std::endl;
    return ExitOk;
}

int RunKey(const std::vector<std::string>& AArgs)
{
    try {
        if (AArgs.empty())
            throw EUsage("потрібна команда");
        const std::string& command = AArgs[0];
        if (command == "list")
            return ListKeys(ReadOptions(AArgs, 1));
        if (command == "add")
            return AddKey(ReadOptions(AArgs, 1));
        if (command != "edit" && command != "remove")
            throw EUsage("невідома команда \"" + command + "\"");
        // The SN must come straight after the command, so "key remove --yes" is rejected rather
        // than taking "--yes" as an SN.
        if (AArgs.size() < 2 || AArgs[1].rfind("--", 0) == 0)
            throw EUsage(command + " потребує SN ключа");
        const TKeyCommandOptions options = ReadOptions(AArgs, 2);
        return command == "edit" ? EditKey(AArgs[1], options) : RemoveKey(AArgs[1], options);
    } catch (const EUsage& error) {
        return ReportUsage(KeyGroup, error);
    }
}

}  // namespace

// KeyGroup has static storage, so the reference stays valid for the program's life.
const TCommandGroup& KeyCommandGroup()
{
    return KeyGroup;
}

}  // namespace korvel::cli
