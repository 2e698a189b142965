/*
 * Converts key records to and from the key store's JSON and into signer settings. Reading is
 * strict: a member that is present but has the wrong type raises with a reason naming the field,
 * while a missing member keeps the field's default. Dates are stored as "dd.MM.yyyy" text, and the
 * empty date is written as day 0 and read back as 0.
 */
#include "app/KeyRecord.h"

#include "foundation/Base64.h"
#include "foundation/DateParse.h"
#include "foundation/SecretScrambler.h"
#include "foundation/TextUtils.h"

#include <cstdio>
#include <stdexcept>

namespace korvel {
namespace {

const TKeyJson* Member(const TKeyJson& AObject, const char* AName)
{
    const auto found = AObject.find(AName);
    // Null marks an absent member, and the readers then leave the field's default untouched.
    return found == AObject.end() ? nullptr : &*found;
}

std::string TextMember(const TKeyJson& AObject, const char* AName)
{
    const TKeyJson* member = Member(AObject, AName);
    if (!member)
        return "";
    if (!member->is_string())
        throw std::runtime_error(std::string("поле ") + AName + " не є рядком");
    return member->get<std::string>();
}

void ReadBoolean(const TKeyJson& AObject, const char* AName, bool& AField)
{
    if (const TKeyJson* member = Member(AObject, AName)) {
        if (!member->is_boolean())
            throw std::runtime_error(std::string("поле ") + AName + " не є логічним значенням");
        AField = member->get<bool>();
    }
}

void ReadInteger(const TKeyJson& AObject, const char* AName, std::int32_t& AField)
{
    if (const TKeyJson* member = Member(AObject, AName)) {
        // The bounds are checked on the JSON value before conversion, so 3000000000 raises instead
        // of wrapping into a negative int32.
        if (!member->is_number_integer() || *member < INT32_MIN || *member > INT32_MAX)
            throw std::runtime_error(std::string("поле ") + AName + " не є 32-бітним цілим числом");
        AField = member->get<std::int32_t>();
    }
}

// Day 0 of the date system is a real date too ("30.12.1899" reads as 0), so only other texts that
// read as 0 are not dates.
TDateTime ParseStoredDate(const std::string& AText)
{
    const TDateTime date = ParseDateTimeDMY(AText);
    // Only a zero result is suspect: "abc" reads as 0 and raises, while "30.12.1899", even with
    // surrounding blanks, is kept as 0.
    if (date == 0 && Trim(AText).rfind("30.12.1899", 0) != 0)
        throw std::runtime_error("'" + AText + "' не є правильною датою");
    return date;
}

}  // namespace

std::string FormatDateDMY(TDateTime ADate)
{
    const TDateTimeParts parts = DecodeDateTime(ADate);
    char text[16];
    // Day 5 of month 3 gives "05.03." followed by the four-digit year; 16 bytes hold the 10
    // characters and the terminator.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", parts.Day, parts.Month, parts.Year);
    return text;
}

TKeyJson RecordToJson(const TKeyRecord& ARecord)
{
    TKeyJson object = TKeyJson::object();
    object["SN"] = ARecord.SN;
    object["FIO"] = ARecord.FIO;
    object["NAME_EDRPOU"] = ARecord.NAME_EDRPOU;
    object["INN"] = ARecord.INN;
    object["EDRPOU"] = ARecord.EDRPOU;
    // An empty date (0) is written as day 0 of the date system, which ParseStoredDate reads back
    // as 0. STATE and UPDATE are not written.
    object["DURATION"] = FormatDateDMY(ARecord.DURATION);
    object["CREATOR"] = ARecord.CREATOR;
    object["KEY_PATH"] = ARecord.KEY_PATH;
    object["DEV_IND"] = ARecord.DEV_IND;
    object["TYPE_IND"] = ARecord.TYPE_IND;
    object["KEY_IS_FILE"] = ARecord.KEY_IS_FILE;
    object["SAVE_PASS"] = ARecord.SAVE_PASS;
    object["TOKEN"] = ARecord.TOKEN;
    object["AUTO_START"] = ARecord.AUTO_START;
    object["PASSWORD"] = ARecord.PASSWORD;
    object["LOGIN"] = ARecord.LOGIN;
    return object;
}

std::string RecordToStoreValue(const TKeyRecord& ARecord)
{
    // The JSON text is base64-encoded so the value fits on one INI line.
    return Base64EncodeLine(RecordToJson(ARecord).dump());
}

TKeyRecord RecordFromJson(const std::string& AName, const TKeyJson& AObject)
{
    TKeyRecord record;
    record.SN = AName;
    record.FIO = TextMember(AObject, "FIO");
    record.INN = TextMember(AObject, "INN");
    record.NAME_EDRPOU = TextMember(AObject, "NAME_EDRPOU");
    record.EDRPOU = TextMember(AObject, "EDRPOU");
    record.KEY_PATH = TextMember(AObject, "KEY_PATH");
    record.LOGIN = TextMember(AObject, "LOGIN");
    record.CREATOR = TextMember(AObject, "CREATOR");
    record.PASSWORD = TextMember(AObject, "PASSWORD");
    record.TOKEN = TextMember(AObject, "TOKEN");
    ReadBoolean(AObject, "KEY_IS_FILE", record.KEY_IS_FILE);
    ReadBoolean(AObject, "SAVE_PASS", record.SAVE_PASS);
    ReadBoolean(AObject, "AUTO_START", record.AUTO_START);
    ReadInteger(AObject, "DEV_IND", record.DEV_IND);
    ReadInteger(AObject, "TYPE_IND", record.TYPE_IND);
    // A DURATION that is present must be text, or TextMember raises; ParseStoredDate then raises
    // on text that is not a date.
    if (Member(AObject, "DURATION"))
        record.DURATION = ParseStoredDate(TextMember(AObject, "DURATION"));
    // Records read from the store start inactive.
    record.STATE = 0;
    return record;
}

TPrivateKey RecordToPrivateKey(const TKeyRecord& ARecord, const std::string& APassword)
{
    TPrivateKey key;
    key.pkIsFile = ARecord.KEY_IS_FILE;
    key.pkCreatorName = ARecord.CREATOR;
    key.pkLogin = ARecord.LOGIN;
    key.pkEdrpou = ARecord.EDRPOU;
    key.pkToken = ARecord.TOKEN;
    key.pkSN = ARecord.SN;
    key.pkSavePass = ARecord.SAVE_PASS;
    key.pkAutoStart = ARecord.AUTO_START;
    // The stored password is unscrambled only while SAVE_PASS is set, and a non-empty APassword
    // overrides it, so a password handed in always wins.
    if (ARecord.SAVE_PASS)
        key.pkPassword = UnscrambleSecret(ARecord.PASSWORD);
    if (!APassword.empty())
        key.pkPassword = APassword;
    // KEY_PATH is the file for a file key and the device name otherwise; only device keys carry
    // the type and device indexes.
    if (key.pkIsFile) {
        key.pkFileName = ARecord.KEY_PATH;
    } else {
        key.pkDeviceName = ARecord.KEY_PATH;
        key.pkTypeIndex = ARecord.TYPE_IND;
        key.pkDeviceIndex = ARecord.DEV_IND;
    }
    return key;
}

}  // namespace korvel
