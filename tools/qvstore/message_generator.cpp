/*
 * Fills a folder with synthetic messages drawn from fixed word lists and a seeded random engine.
 * Each pass of the loop draws two 64-bit numbers, cuts them into choices of name, subject, size,
 * times and flags, and builds the strings. One property array points into those strings and is set
 * on a new message, which is then saved. QvBeginBulk and QvEndBulk bracket the loop, and the
 * loop's result decides which flag ends the bulk run.
 */
#include "message_generator.h"

#include <array>
#include <random>

#include "mapi/qv_admin.h"
#include "mapi_logon.h"

namespace qv::qvstore {
namespace {

// The order and length of these lists shape the result: an index is a shifted random number modulo
// the list size, so adding or moving an entry changes what a given seed yields.
constexpr std::array<const char*, 16> kFirst = {"Ann",   "Bob",  "Cara", "Dev",   "Elena", "Farid",
                                                "Greta", "Hiro", "Ines", "Jamal", "Kim",   "Luis",
                                                "Mia",   "Noah", "Olga", "Priya"};
constexpr std::array<const char*, 12> kLast = {"Lee",    "Stone",  "Nguyen",    "Patel",
                                               "Rossi",  "Haddad", "Lindqvist", "Tanaka",
                                               "Moreau", "Wright", "Olsen",     "Garcia"};
constexpr std::array<const char*, 6> kDomains = {"northwind.example", "contoso.example",
                                                 "fabrikam.example",  "tailspin.example",
                                                 "litware.example",   "wingtip.example"};
constexpr std::array<const char*, 14> kSubjects = {"Status report",
                                                   "Invoice",
                                                   "Meeting notes",
                                                   "Quarterly numbers",
                                                   "Re: your question",
                                                   "Shipment delayed",
                                                   "Weekly digest",
                                                   "Contract draft",
                                                   "Welcome",
                                                   "Password expiry notice",
                                                   "Lunch?",
                                                   "Build failed",
                                                   "Holiday schedule",
                                                   "Customer feedback"};
constexpr char kFiller[] =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
    "labore et dolore magna aliqua. ";

// 2015-01-01T00:00:00Z as a FILETIME value, and ten years of seconds after it.
constexpr int64_t kStart = 130645440000000000;
// Counted in 365-day years without leap days: 3650 days after the start is 29 December 2024, and
// deliveries fall before it.
constexpr uint64_t kSpanSeconds = 10ull * 365 * 86400;

FILETIME FileTime(int64_t ticks) {
  return {static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFF),
          static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

// A value that points into `text`, which must outlive it: texts are literals or the strings of
// the generating loop, never temporaries (a temporary std::string made for the argument would be
// gone before SetProps reads the value).
SPropValue TextValue(ULONG tag, const char* text) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<char*>(text);
  return v;
}

SPropValue LongValue(ULONG tag, LONG n) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.l = n;
  return v;
}

SPropValue TimeValue(ULONG tag, int64_t ticks) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.ft = FileTime(ticks);
  return v;
}

// Points into `bytes` as TextValue does; a temporary cannot be passed.
SPropValue BinaryValue(ULONG tag, std::string&& bytes) = delete;
SPropValue BinaryValue(ULONG tag, const std::string& bytes) {
  SPropValue v{};
  v.ulPropTag = tag;
  // The length comes from the string, so zero bytes count, such as the one that ends the sender's
  // search key.
  v.Value.bin.cb = static_cast<ULONG>(bytes.size());
  v.Value.bin.lpb = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
  return v;
}

}  // namespace

HRESULT GenerateMessages(IMsgStore* store, IMAPIFolder* folder, uint64_t count, uint64_t seed,
                         std::string* error) {
  HRESULT hr = QvBeginBulk(store);
  if (FAILED(hr)) {
    *error = "the store takes no bulk writing: " + ResultText(hr);
    return hr;
  }
  // The engine's own output is fully specified, so a seed gives the same messages everywhere.
  std::mt19937_64 random(seed);
  std::string filler;
  while (filler.size() < 64 * 1024) filler += kFiller;
  std::string name, address, key, subject, body, searchKey;
  for (uint64_t i = 0; i < count && SUCCEEDED(hr); ++i) {
    // Two draws per message whatever the choices turn out to be, so a message depends on the seed
    // and its position, not on `count`: a run of 10 equals the first 10 of a run of 1000.
    const uint64_t r = random();
    const uint64_t s = random();
    // Each choice starts at its own bit offset in r, so sender and subject vary separately. With r
    // = 0 the first message comes from Ann Lee with the subject "Status report #1".
    name = std::string(kFirst[r % kFirst.size()]) + " " + kLast[(r >> 8) % kLast.size()];
    address = std::string(kFirst[r % kFirst.size()]) + "." + kLast[(r >> 8) % kLast.size()] + "@" +
              kDomains[(r >> 16) % kDomains.size()];
    key = "SMTP:" + address;
    // MAPI's form of an SMTP search key is upper case with a closing zero byte.
    for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    key.push_back('\0');
    subject = std::string(kSubjects[(r >> 24) % kSubjects.size()]) + " #" + std::to_string(i + 1);
    // Mostly short bodies, some long ones, a few empty.
    const uint64_t sizeRoll = (s >> 40) % 100;
    // A roll of 0 to 4 gives no body, 5 to 84 gives 40 to 499 characters, 85 to 98 gives 500 to
    // 3999, and 99 gives 4000 to 63999. The filler holds at least 65536, so no body is cut short.
    const size_t length = sizeRoll < 5    ? 0
                          : sizeRoll < 85 ? 40 + (s % 460)
                          : sizeRoll < 99 ? 500 + (s % 3500)
                                          : 4000 + (s % 60000);
    body.assign(filler, 0, length);
    const int64_t delivered = kStart + static_cast<int64_t>((s % kSpanSeconds) * 10'000'000ull);
    searchKey = "gen:" + std::to_string(seed) + ":" + std::to_string(i + 1);

    // The values point into the loop's strings, so those must not change between here and
    // SetProps. PR_BODY_A has to stay last, because an empty body is left out by passing 16 of the
    // 17 values.
    SPropValue values[] = {
        TextValue(PR_MESSAGE_CLASS_A, "IPM.Note"),
        TextValue(PR_SUBJECT_A, subject.c_str()),
        TextValue(PR_CONVERSATION_TOPIC_A, subject.c_str()),
        TextValue(PR_SENT_REPRESENTING_NAME_A, name.c_str()),
        TextValue(PR_SENT_REPRESENTING_ADDRTYPE_A, "SMTP"),
        TextValue(PR_SENT_REPRESENTING_EMAIL_ADDRESS_A, address.c_str()),
        BinaryValue(PR_SENT_REPRESENTING_SEARCH_KEY, key),
        TextValue(PR_SENDER_NAME_A, name.c_str()),
        LongValue(PR_IMPORTANCE, static_cast<LONG>((r >> 32) % 3)),
        LongValue(PR_SENSITIVITY, (r >> 36) % 10 == 0 ? static_cast<LONG>(1 + (r >> 40) % 3) : 0),
        LongValue(PR_MESSAGE_FLAGS, (r >> 44) % 3 == 0 ? 0 : static_cast<LONG>(MSGFLAG_READ)),
        TimeValue(PR_MESSAGE_DELIVERY_TIME, delivered),
        TimeValue(PR_CLIENT_SUBMIT_TIME,
                  delivered - static_cast<int64_t>((r >> 48) % 3600) * 10'000'000),
        TimeValue(PR_CREATION_TIME, delivered),
        TimeValue(PR_LAST_MODIFICATION_TIME, delivered),
        BinaryValue(PR_SEARCH_KEY, searchKey),
        TextValue(PR_BODY_A, body.c_str()),
    };
    const ULONG valueCount = static_cast<ULONG>(std::size(values)) - (length == 0 ? 1 : 0);
    MapiPtr<IMessage> message;
    hr = folder->CreateMessage(nullptr, 0, message.put());
    if (SUCCEEDED(hr)) {
      hr = message->SetProps(valueCount, values, nullptr);
      if (SUCCEEDED(hr)) hr = message->SaveChanges(0);
      message.reset();
    }
    if (FAILED(hr))
      *error = "message " + std::to_string(i + 1) + " cannot be written: " + ResultText(hr);
  }
  // Runs after a failed loop too, so that bulk mode ends; the loop's own error is then kept over
  // whatever this call returns.
  const HRESULT ended = QvEndBulk(store, SUCCEEDED(hr) ? TRUE : FALSE);
  if (SUCCEEDED(hr) && FAILED(ended)) {
    *error = "the messages cannot be committed: " + ResultText(ended);
    return ended;
  }
  return hr;
}

}  // namespace qv::qvstore
