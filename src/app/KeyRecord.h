#pragma once

// One configured key as the key registry holds it and the key store keeps it, and the two forms it
// is turned into: the store's JSON object and the signer's TPrivateKey.

#include "foundation/DateTime.h"
#include "signing/PrivateKey.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace korvel {

struct TKeyRecord {
    std::string SN;  // the certificate's serial: names the key everywhere
    std::string INN;
    std::string EDRPOU;
    std::string FIO;
    std::string NAME_EDRPOU;
    std::string KEY_PATH;  // the key file, or the device's name
    std::string CREATOR;
    TDateTime DURATION = 0;  // end of the certificate's validity; 0 when unknown
    bool AUTO_START = false;
    bool SAVE_PASS = false;
    std::string LOGIN;
    std::string PASSWORD;  // scrambled; only written while SAVE_PASS
    bool KEY_IS_FILE = false;
    std::int32_t TYPE_IND = 0;
    std::int32_t DEV_IND = 0;
    std::int32_t STATE = 0;  // 1 while active; never stored
    TDateTime UPDATE = 0;    // when this run last wrote the record; never stored
    std::string TOKEN;
};

// The designed widths in characters, for views. Longer values are kept whole: a stored password in
// particular must never be cut.
struct TKeyRecordWidths {
    static constexpr int SN = 100;
    static constexpr int INN = 20;
    static constexpr int EDRPOU = 20;
    static constexpr int FIO = 100;
    static constexpr int NAME_EDRPOU = 150;
    static constexpr int KEY_PATH = 255;
    static constexpr int CREATOR = 200;
    static constexpr int LOGIN = 50;
    static constexpr int PASSWORD = 40;
    static constexpr int TOKEN = 50;
};

using TKeyJson = nlohmann::ordered_json;

// The record in key-store form: every member, in the store's order.
TKeyJson RecordToJson(const TKeyRecord& ARecord);
// The store entry's value: base64 of the JSON text, on one line.
std::string RecordToStoreValue(const TKeyRecord& ARecord);
// A record from a store entry's object; the entry's name is the serial. Members that are missing
// leave their fields empty. Raises with the reason when a member has the wrong type or a date is
// not one.
TKeyRecord RecordFromJson(const std::string& AName, const TKeyJson& AObject);

// The key's settings for a signer or the settings dialog. A password handed in (not empty) wins
// over the stored one.
TPrivateKey RecordToPrivateKey(const TKeyRecord& ARecord, const std::string& APassword);

// "dd.MM.yyyy"; day 0 of the date system for an empty date.
std::string FormatDateDMY(TDateTime ADate);

}  // namespace korvel
