// Sections: building blocks; people; message text; messages; folders; the address book; the
// exported QvCreateDemoProfile.
#include "demo/demo_mailbox.h"

#include <array>
#include <cstring>

#include "addrbook/search_key.h"
#include "description/store_json_format.h"
#include "description/store_loader.h"
#include "mapi/mapi.h"
#include "mapi/qv_admin.h"

namespace qv::store {
namespace {

// ---- Building blocks ----------------------------------------------------------------------------

Property Text(ULONG tag, std::string text) {
  Property p;
  p.tag = tag;
  // Takes the type from the tag, so the same helper serves text and PT_BINARY properties, such as
  // attachment data.
  p.value.type = PROP_TYPE(tag);
  p.value.bytes = std::move(text);
  return p;
}

// Serves every property kept as an integer here: longs, booleans and times in ticks alike, told
// apart by the tag's type.
Property Number(ULONG tag, int64_t value) {
  Property p;
  p.tag = tag;
  p.value.type = PROP_TYPE(tag);
  p.value.integer = value;
  return p;
}

// A property known by name in PS_PUBLIC_STRINGS, so no tag is set. `type` overwrites whatever type
// the value came with, which lets TextValue, IntegerValue and TextList leave it out.
Property Named(const std::string& name, ULONG type, Value value) {
  Property p;
  p.named = PropertyName{PS_PUBLIC_STRINGS, MNID_STRING, name, 0};
  value.type = type;
  p.value = std::move(value);
  return p;
}

Value TextValue(std::string text) {
  Value v;
  v.bytes = std::move(text);
  return v;
}

Value IntegerValue(int64_t n) {
  Value v;
  v.integer = n;
  return v;
}

// Each element carries its own PT_STRING8 type; the multi-valued type of the whole comes from
// Named.
Value TextList(std::vector<std::string> texts) {
  Value v;
  for (auto& t : texts) {
    Value e;
    e.type = PT_STRING8;
    e.bytes = std::move(t);
    v.values.push_back(std::move(e));
  }
  return v;
}

// Dereferences the parsed result without a check, so it is meant for well-formed literals only.
int64_t Ticks(const char* text) { return *json_format::TicksFromTimeText(text); }

// Times count in units of 100 nanoseconds, as FILETIME does.
constexpr int64_t kTicksPerSecond = 10'000'000;

// A small, fixed generator (splitmix64): the demo is the same on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Moves the state by a fixed step and mixes a copy of it. The unsigned arithmetic wraps around
  // by design.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // One draw whatever the outcome. Chance(15) is true for 0 to 14 out of 0 to 99, so 0 never holds
  // and 100 always does.
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }
  template <typename T, size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Below(N)];
  }

 private:
  // The only state, moved by each draw. Adding, removing or reordering a draw therefore changes
  // everything generated after it.
  uint64_t state_;
};

// ---- People -------------------------------------------------------------------------------------

struct Person {
  const char* first;
  const char* last;
  const char* company;
  const char* department;
  const char* title;
  const char* office;
  const char* city;
  const char* country;
};

// Positions matter. Entry 0 is the mailbox owner, and the others are known to the address lists as
// "staff" and their index: "staff1", "staff3" and "staff7" are named literally in MakeAddressBook.
// Add new people at the end; even that changes which people the random picks return.
constexpr std::array<Person, 24> kStaff = {{
    {"Pat", "Quinn", "Northwind Traders", "Sales", "Account Manager", "B2-114", "Seattle", "USA"},
    {"Ann", "Lee", "Northwind Traders", "Engineering", "Lead Engineer", "C1-020", "Seattle", "USA"},
    {"Bob", "Stone", "Northwind Traders", "Finance", "Controller", "A3-301", "Boston", "USA"},
    {"Cara", "Nguyen", "Northwind Traders", "Engineering", "Developer", "C1-022", "Seattle", "USA"},
    {"Dev", "Patel", "Northwind Traders", "Support", "Support Engineer", "D0-005", "Austin", "USA"},
    {"Elena", "Rossi", "Northwind Traders", "Marketing", "Brand Manager", "M2-210", "Milan",
     "Italy"},
    {"Farid", "Haddad", "Northwind Traders", "Sales", "Regional Director", "B1-101", "Dubai",
     "UAE"},
    {"Greta", "Lindqvist", "Northwind Traders", "Engineering", "Architect", "C2-040", "Stockholm",
     "Sweden"},
    {"Hiro", "Tanaka", "Northwind Traders", "Operations", "Logistics Planner", "O1-012", "Osaka",
     "Japan"},
    {"Ines", "Moreau", "Northwind Traders", "Legal", "Counsel", "L1-003", "Paris", "France"},
    {"Jamal", "Wright", "Northwind Traders", "Sales", "Sales Representative", "B2-120", "Chicago",
     "USA"},
    {"Kim", "Olsen", "Northwind Traders", "Human Resources", "HR Partner", "H1-007", "Oslo",
     "Norway"},
    {"Luis", "García", "Northwind Traders", "Engineering", "Tester", "C1-030", "Madrid", "Spain"},
    {"Mia", "Schulz", "Northwind Traders", "Finance", "Analyst", "A3-310", "Berlin", "Germany"},
    {"Noah", "Brown", "Northwind Traders", "Support", "Team Lead", "D0-001", "Austin", "USA"},
    {"Olga", "Ivanova", "Northwind Traders", "Engineering", "Developer", "C2-044", "Tallinn",
     "Estonia"},
    {"Priya", "Raman", "Northwind Traders", "Marketing", "Writer", "M2-214", "Bangalore", "India"},
    {"Quentin", "Blake", "Northwind Traders", "Operations", "Facilities", "O1-001", "Leeds", "UK"},
    {"Rosa", "Méndez", "Northwind Traders", "Sales", "Inside Sales", "B2-130", "Mexico City",
     "Mexico"},
    {"Sam", "O'Neill", "Northwind Traders", "Engineering", "Intern", "C1-099", "Dublin", "Ireland"},
    {"Tara", "Singh", "Northwind Traders", "Executive", "Chief Executive", "E0-001", "Seattle",
     "USA"},
    {"Uwe", "Krämer", "Northwind Traders", "Engineering", "Release Manager", "C2-050", "Hamburg",
     "Germany"},
    {"Vera", "Costa", "Northwind Traders", "Support", "Support Engineer", "D0-009", "Lisbon",
     "Portugal"},
    {"Will", "Turner", "Northwind Traders", "Finance", "Payroll", "A3-320", "Boston", "USA"},
}};

// `company` may be empty but not null; ContactEntry then leaves the property out.
struct Contact {
  const char* name;
  const char* address;
  const char* company;
};

// The last entry is the private one: MakeAddressBook puts it in the personal address book as
// "contact7" and the rest under Partners. An entry added at the end would take its place and leave
// the Family list naming another contact.
constexpr std::array<Contact, 8> kExternal = {{
    {"Jordan Miles", "jordan@contoso-partners.example", "Contoso Partners"},
    {"Fabrikam Billing", "billing@fabrikam.example", "Fabrikam"},
    {"Lena Vogel", "lena.vogel@tailspin.example", "Tailspin Toys"},
    {"Newsletter", "news@adventure-works.example", "Adventure Works"},
    {"Marco Bianchi", "marco@litware.example", "Litware"},
    {"Aisha Bello", "aisha.bello@wingtip.example", "Wingtip"},
    {"Conference Desk", "desk@events.example", "Events Ltd"},
    {"Grandma", "grandma@home.example", ""},
}};

struct Address {
  std::string name;
  std::string email;
};

Address StaffAddress(const Person& p) {
  std::string local = std::string(p.first) + "." + p.last;
  std::string email;
  for (char c : local) {
    if (c == '\'' || c == ' ') continue;
    // Only A to Z are lowered. The bytes of accented letters in UTF-8 lie outside that range and
    // pass through unchanged.
    email += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return {std::string(p.first) + " " + p.last, email + "@northwind.example"};
}

std::string Binary(std::string_view text) { return std::string(text); }

// ---- Message text -------------------------------------------------------------------------------

constexpr std::array<const char*, 20> kTopics = {{
    "Quarterly forecast",
    "Project Alpha status",
    "Budget review",
    "Team lunch on Friday",
    "Release 4.2 schedule",
    "Customer escalation",
    "Travel plans for the conference",
    "Contract renewal",
    "Office move",
    "Security training",
    "Invoice 10442",
    "Design review notes",
    "Hiring update",
    "Weekly report",
    "Server maintenance window",
    "Holiday rota",
    "Product launch checklist",
    "Question about the design",
    "Expense claim",
    "Welcome aboard",
}};

constexpr std::array<const char*, 12> kSentences = {{
    "Please find the latest figures below.",
    "Let me know if anything is missing before Thursday.",
    "We agreed to move the deadline by one week.",
    "The numbers for the north region look better than expected.",
    "Could you review the attached document and send comments?",
    "Thanks again for the quick turnaround on this.",
    "I have booked the large meeting room for the afternoon.",
    "The customer asked for a call early next week.",
    "Nothing changes for the other teams at this point.",
    "Remember that the office is closed on Monday.",
    "The draft is attached; it is still subject to change.",
    "Regards, and have a good weekend.",
}};

// Returns exactly `length` bytes, and an empty string for 0. Sentences are added until there are
// enough, then the surplus is cut off.
std::string Body(Random& random, size_t length) {
  std::string body;
  while (body.size() < length) {
    body += random.Pick(kSentences);
    body += random.Chance(15) ? "\r\n\r\n" : " ";
  }
  // The cut may fall inside a word but not inside a character, since the sentences are plain
  // ASCII.
  body.resize(length);
  return body;
}

// Body lengths: some empty, most short, some long, and a few over 70,000 bytes.
size_t BodyLength(Random& random, size_t index) {
  // Chosen by index and not by chance, so that long bodies are sure to occur: of the 361 messages,
  // numbers 13, 110, 207 and 304 get 70,000 to 89,999 bytes.
  if (index % 97 == 13) return 70'000 + random.Below(20'000);
  // Of 100 rolls, 8 give no body, 62 give 80 to 979 bytes, 25 give 1,000 to 8,999, and 5 give
  // 12,000 to 41,999.
  const size_t roll = random.Below(100);
  if (roll < 8) return 0;
  if (roll < 70) return 80 + random.Below(900);
  if (roll < 95) return 1'000 + random.Below(8'000);
  return 12'000 + random.Below(30'000);
}

// ---- Messages -----------------------------------------------------------------------------------

const Address kOwner = StaffAddress(kStaff[0]);

// Uses the address book's own key function, so that the key on a message equals the one computed
// for an entry with the same address.
Property SearchKeyOf(ULONG tag, const std::string& type, const std::string& address) {
  Property p;
  p.tag = tag;
  p.value.type = PT_BINARY;
  p.value.bytes = addrbook::SearchKey(type, address);
  return p;
}

// The address and the search key come from the same string and must stay in step.
Recipient MakeRecipient(const Address& who, LONG type) {
  Recipient r;
  r.properties = {Text(PR_DISPLAY_NAME_A, who.name), Text(PR_ADDRTYPE_A, "SMTP"),
                  Text(PR_EMAIL_ADDRESS_A, who.email), Number(PR_RECIPIENT_TYPE, type),
                  SearchKeyOf(PR_SEARCH_KEY, "SMTP", who.email)};
  return r;
}

// One time in four an outside contact, otherwise a staff member, who may be the owner too, since
// the owner is in kStaff.
Address RandomPerson(Random& random) {
  if (random.Chance(25)) {
    const Contact& c = random.Pick(kExternal);
    return {c.name, c.address};
  }
  return StaffAddress(random.Pick(kStaff));
}

// Zones a sender may write from, in minutes east of UTC.
constexpr std::array<int, 7> kZones = {{-480, -300, 0, 60, 120, 330, 540}};

// Writes the moment as the sender's local time followed by the zone: 12:00:00 UTC with a zone of
// 330 minutes becomes 17:30:00 +0530.
std::string DateHeader(int64_t utcTicks, int zoneMinutes) {
  const int64_t local = utcTicks + static_cast<int64_t>(zoneMinutes) * 60 * kTicksPerSecond;
  std::string text = json_format::TimeTextFromTicks(local);  // YYYY-MM-DDTHH:MM:SSZ
  // Drops the trailing Z, which would claim UTC for what is now local time.
  text.pop_back();
  char zone[16];
  // The sign is printed apart and the numbers are made positive, since both parts of a negative
  // offset would otherwise carry a minus: -480 gives -0800.
  std::snprintf(zone, sizeof zone, "%c%02d%02d", zoneMinutes < 0 ? '-' : '+',
                std::abs(zoneMinutes) / 60, std::abs(zoneMinutes) % 60);
  return "Date: " + text + " " + zone + "\r\n";
}

// `extension` has no dot; MakeMessage puts one in front.
struct Document {
  const char* file;
  const char* extension;
  const char* application;
};

constexpr std::array<Document, 4> kDocuments = {{
    {"Forecast.xls", "XLS", "Spreadsheet"},
    {"Proposal.doc", "DOC", "Word Processor"},
    {"Roadmap.ppt", "PPT", "Presentation"},
    {"Minutes.doc", "DOC", "Word Processor"},
}};

// A message received (or, with `sent`, written by the owner).
Message MakeMessage(Random& random, size_t index, bool sent, bool draft) {
  // `index` names the text attachment and picks the long bodies; everything else that varies comes
  // from `random`. Which draws are made depends on `sent` and `draft`, so changing a folder's kind
  // also changes the messages made after it.
  Message m;
  const Address from = sent || draft ? kOwner : RandomPerson(random);
  // Kept without a prefix, because it also serves as the conversation topic: a reply and its
  // original share it.
  const std::string topic = random.Pick(kTopics);
  // The second chance is drawn only when the first fails, so about 20 in 100 subjects are replies
  // and 8 percent of the remaining 80, about 6, are forwards.
  const std::string subject = (random.Chance(20) ? "RE: " : random.Chance(8) ? "FW: " : "") + topic;
  // Spread over 2019 to 2024.
  const int64_t start = Ticks("2019-01-01T00:00:00Z");
  // The end is exclusive, so the latest possible delivery is the last second of 2024.
  const int64_t span = Ticks("2025-01-01T00:00:00Z") - start;
  // Draws a number of whole seconds and scales it to ticks, so that times have no fraction of a
  // second and match the text in the Date header.
  const int64_t delivered =
      start + static_cast<int64_t>(random.Next() % static_cast<uint64_t>(span / kTicksPerSecond)) *
                  kTicksPerSecond;
  // Up to 59 minutes and 59 seconds before delivery, never after it.
  const int64_t submitted = delivered - static_cast<int64_t>(random.Below(3'600)) * kTicksPerSecond;
  // Affects only the header text; the time properties stay in UTC.
  const int zone = random.Pick(kZones);

  // The message class must stay first: AddProjectFields overwrites it by position. The elements of
  // a braced list are evaluated from left to right, so the draws for importance, priority and
  // sensitivity keep a fixed order.
  m.properties = {
      Text(PR_MESSAGE_CLASS_A, "IPM.Note"),
      Text(PR_SUBJECT_A, subject),
      Text(PR_CONVERSATION_TOPIC_A, topic),
      Text(PR_SENT_REPRESENTING_NAME_A, from.name),
      Text(PR_SENT_REPRESENTING_ADDRTYPE_A, "SMTP"),
      Text(PR_SENT_REPRESENTING_EMAIL_ADDRESS_A, from.email),
      SearchKeyOf(PR_SENT_REPRESENTING_SEARCH_KEY, "SMTP", from.email),
      Text(PR_SENDER_NAME_A, from.name),
      Text(PR_SENDER_ADDRTYPE_A, "SMTP"),
      Text(PR_SENDER_EMAIL_ADDRESS_A, from.email),
      Number(PR_IMPORTANCE, random.Chance(15)   ? IMPORTANCE_HIGH
                            : random.Chance(10) ? IMPORTANCE_LOW
                                                : IMPORTANCE_NORMAL),
      Number(PR_PRIORITY, random.Chance(10) ? PRIO_URGENT : PRIO_NORMAL),
      Number(PR_SENSITIVITY,
             random.Chance(80) ? SENSITIVITY_NONE : static_cast<int64_t>(1 + random.Below(3))),
      Number(PR_CLIENT_SUBMIT_TIME, submitted),
      Text(PR_TRANSPORT_MESSAGE_HEADERS_A, DateHeader(submitted, zone)),
  };
  // A draft has not been through delivery, so it gets neither a delivery time nor a receiver.
  if (!draft) {
    m.properties.push_back(Number(PR_MESSAGE_DELIVERY_TIME, delivered));
    m.properties.push_back(Text(PR_RECEIVED_BY_ADDRTYPE_A, "SMTP"));
    m.properties.push_back(Text(PR_RECEIVED_BY_EMAIL_ADDRESS_A, sent ? from.email : kOwner.email));
  }
  // The owner's own messages always count as read; for received mail the chance is 70 in 100.
  const bool read = sent || draft || random.Chance(70);
  m.properties.push_back(
      Number(PR_MESSAGE_FLAGS, (read ? MSGFLAG_READ : 0) | (draft ? MSGFLAG_UNSENT : 0)));
  // With length 0 the body property is left out altogether, not stored as an empty text.
  const size_t length = BodyLength(random, index);
  if (length > 0) m.properties.push_back(Text(PR_BODY_A, Body(random, length)));

  // To: the owner (for received mail) or others, and sometimes copies.
  if (!sent && !draft && random.Chance(85)) {
    m.recipients.push_back(MakeRecipient(kOwner, MAPI_TO));
  } else {
    // Reached by sent mail, drafts and about 15 in 100 received messages, so that not all received
    // mail names the owner first.
    m.recipients.push_back(MakeRecipient(RandomPerson(random), MAPI_TO));
  }
  // Adds none, one or two more. Nothing prevents the same person from being picked twice.
  for (size_t extra = random.Below(3); extra > 0; --extra) {
    m.recipients.push_back(MakeRecipient(RandomPerson(random), MAPI_TO));
  }
  if (random.Chance(35)) {
    // The chance stands before the test of `sent`, so the draw is made either way, but sent mail
    // never copies the owner by this branch.
    m.recipients.push_back(
        MakeRecipient(random.Chance(30) && !sent ? kOwner : RandomPerson(random), MAPI_CC));
  }

  // Attachments: some plain files, some documents that carry their summary properties.
  if (random.Chance(12)) {
    Attachment a;
    // The index is unique across the store, and so is the file name.
    const std::string name = "notes-" + std::to_string(index) + ".txt";
    // A rendering position of -1 means that the attachment has no place within the body text.
    a.properties = {Number(PR_ATTACH_METHOD, ATTACH_BY_VALUE),
                    Text(PR_ATTACH_FILENAME_A, name),
                    Text(PR_ATTACH_LONG_FILENAME_A, name),
                    Text(PR_ATTACH_EXTENSION_A, ".txt"),
                    Text(PR_DISPLAY_NAME_A, name),
                    Number(PR_RENDERING_POSITION, -1),
                    Text(PR_ATTACH_DATA_BIN, Binary(Body(random, 200 + random.Below(2000))))};
    m.attachments.push_back(std::move(a));
  }
  // Drawn independently of the text file above, so a message can have both, one or neither.
  if (random.Chance(10)) {
    const Document& doc = random.Pick(kDocuments);
    Attachment a;
    // 64 to 4,159 bytes of noise: the name and extension say document, but the content does not
    // follow such a format. Each byte costs one draw.
    std::string bytes(64 + random.Below(4096), '\0');
    for (auto& b : bytes) b = static_cast<char>(random.Below(256));
    a.properties = {Number(PR_ATTACH_METHOD, ATTACH_BY_VALUE),
                    Text(PR_ATTACH_FILENAME_A, doc.file),
                    Text(PR_ATTACH_LONG_FILENAME_A, doc.file),
                    Text(PR_ATTACH_EXTENSION_A, std::string(".") + doc.extension),
                    Text(PR_DISPLAY_NAME_A, doc.file),
                    Number(PR_RENDERING_POSITION, -1),
                    Text(PR_ATTACH_DATA_BIN, bytes)};
    m.attachments.push_back(std::move(a));
    // Any staff member, not necessarily the sender; the sender appears as the last author.
    const Address author = StaffAddress(random.Pick(kStaff));
    // Goes back 0 to 89 whole days of 86,400 seconds, so the document is never newer than the
    // message.
    const int64_t created =
        delivered - static_cast<int64_t>(random.Below(90)) * 86'400 * kTicksPerSecond;
    // The summary goes on the message and not on the attachment, so views of messages can show it.
    m.properties.push_back(Named("Title", PT_STRING8, TextValue(topic)));
    m.properties.push_back(Named("Subject", PT_STRING8, TextValue(topic + " (draft)")));
    m.properties.push_back(Named("Author", PT_STRING8, TextValue(author.name)));
    m.properties.push_back(Named("LastAuthor", PT_STRING8, TextValue(from.name)));
    m.properties.push_back(Named("Company", PT_STRING8, TextValue("Northwind Traders")));
    m.properties.push_back(
        Named("Category", PT_STRING8, TextValue(random.Chance(50) ? "Internal" : "Customer")));
    m.properties.push_back(Named("Comments", PT_STRING8, TextValue("Prepared for " + topic)));
    m.properties.push_back(Named("Keywords", PT_MV_STRING8,
                                 TextList({"northwind", random.Chance(50) ? "plan" : "report"})));
    m.properties.push_back(Named("AppName", PT_STRING8, TextValue(doc.application)));
    m.properties.push_back(
        Named("PageCount", PT_LONG, IntegerValue(1 + static_cast<int64_t>(random.Below(40)))));
    m.properties.push_back(
        Named("WordCount", PT_LONG, IntegerValue(100 + static_cast<int64_t>(random.Below(9000)))));
    m.properties.push_back(Named("CreateDtmRo", PT_SYSTIME, IntegerValue(created)));
    m.properties.push_back(Named("LastSaveDtm", PT_SYSTIME, IntegerValue(delivered)));
    // Kept as text although it is a number from 1 to 9, unlike the page and word counts.
    m.properties.push_back(
        Named("RevNumber", PT_STRING8, TextValue(std::to_string(1 + random.Below(9)))));
  }
  return m;
}

// ---- Folders ------------------------------------------------------------------------------------

forms::FormDefinition ProjectForm() {
  // Names and types here must agree with what AddProjectFields writes, or the form's fields will
  // not find the values in the messages.
  forms::FormDefinition form;
  form.messageClass = "IPM.Note.Project";
  form.displayName = "Project Update";
  // Fixes the property set and the kind of name to those Named uses, so that both sides mean the
  // same property.
  const auto field = [](const char* name, ULONG type, const char* display) {
    forms::FormField f;
    f.propertySet = PS_PUBLIC_STRINGS;
    f.kind = MNID_STRING;
    f.name = name;
    f.type = type;
    f.displayName = display;
    return f;
  };
  form.fields = {field("ProjectCode", PT_STRING8, "Project Code"),
                 field("Budget", PT_DOUBLE, "Budget"), field("DueDate", PT_SYSTIME, "Due Date"),
                 field("Milestone", PT_LONG, "Milestone")};
  return form;
}

// Messages of the project folders carry the form's fields.
void AddProjectFields(Random& random, Message& m, const char* code) {
  // Only the number is set; Named adds the PT_DOUBLE type.
  Value budget;
  budget.real = static_cast<double>(1'000 + random.Below(99'000));
  // Relies on MakeMessage putting the message class at position 0, and gives the message the class
  // ProjectForm declares.
  m.properties[0].value.bytes = "IPM.Note.Project";
  m.properties.push_back(Named("ProjectCode", PT_STRING8, TextValue(code)));
  m.properties.push_back(Named("Budget", PT_DOUBLE, budget));
  m.properties.push_back(Named("DueDate", PT_SYSTIME, IntegerValue(Ticks("2025-06-30T00:00:00Z"))));
  m.properties.push_back(
      Named("Milestone", PT_LONG, IntegerValue(1 + static_cast<int64_t>(random.Below(5)))));
}

// `index` is taken by reference and runs on from folder to folder, so no two messages of the store
// share a number. A `count` of 0 makes an empty folder and draws nothing.
Folder MakeFolder(const std::string& name, Random& random, size_t count, size_t& index,
                  bool sent = false, bool draft = false) {
  Folder f;
  f.name = name;
  for (size_t i = 0; i < count; ++i)
    f.messages.push_back(MakeMessage(random, index++, sent, draft));
  return f;
}

// A named view of the Inbox: three columns (From, Subject, Received), sorted on Received.
Message InboxView() {
  // A block of 60 bytes followed by 36 for each column, 168 in all for three columns. Bytes not
  // set below stay zero.
  std::string descriptor(60, '\0');
  // Writes the lowest byte first whatever the machine's own order: put32(20, 3) sets bytes 20 to
  // 23 to 3, 0, 0, 0.
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) descriptor[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
  };
  put32(20, 3);  // columns
  // Counted from 0, so 2 is the third column, Received.
  put32(24, 2);  // sort column
  // One width per column. The number of widths must match the count written above and the names in
  // the text property below.
  for (uint32_t width : {160u, 280u, 120u}) {
    std::string column(36, '\0');
    // The width takes two bytes, low byte first, because one cannot hold 280: that is 0x118,
    // stored as 0x18 and 0x01.
    column[4] = static_cast<char>(width & 0xFF);
    column[5] = static_cast<char>(width >> 8);
    descriptor += column;
  }
  Message m;
  Property stream;
  stream.tag = 0x70010102;
  stream.value.type = PT_BINARY;
  stream.value.bytes = descriptor;
  Property folder;
  folder.tag = 0x70050102;
  folder.value.type = PT_BINARY;
  // Names the folder instead of giving bytes, as the store exists only in memory at this point.
  // The name must match the Inbox made in MakeStore.
  folder.value.folder = FolderReference{"Inbox", FolderReference::Form::kEntryIdWithoutFlags};
  m.properties = {Text(PR_MESSAGE_CLASS_A, "IPM.Microsoft.FolderDesign.NamedView"),
                  Text(PR_DISPLAY_NAME_A, "Inbox by date"),
                  Text(PR_SUBJECT_A, "Inbox by date"),
                  stream,
                  Text(0x7002001E, "From\nSubject\nReceived\n"),
                  Number(0x70030003, 0),
                  folder};
  return m;
}

Store MakeStore() {
  // One generator serves the whole store, so the order of the MakeFolder calls is part of the
  // result: a folder added in the middle changes all those made after it.
  Random random(0x51564D41494Cull);  // fixed seed
  size_t index = 0;
  Store store;
  store.name = "Personal Folders";
  store.isDefault = true;

  // Takes numbers 0 to 149; the next folder goes on from 150.
  Folder inbox = MakeFolder("Inbox", random, 150, index);
  Folder projects = MakeFolder("Projects", random, 12, index);
  projects.forms.push_back(ProjectForm());
  // Messages lying directly in Projects get a general code; those in the two subfolders get the
  // folder's name.
  for (auto& m : projects.messages) AddProjectFields(random, m, "GEN");
  for (const char* name : {"Alpha", "Beta"}) {
    Folder project = MakeFolder(name, random, 18, index);
    for (auto& m : project.messages) AddProjectFields(random, m, name);
    projects.folders.push_back(std::move(project));
  }
  // Moved in only once its subfolders are in place; later changes to `projects` would not reach
  // the Inbox. The same holds for `inbox` and `archive` below.
  inbox.folders.push_back(std::move(projects));
  inbox.folders.push_back(MakeFolder("Newsletters", random, 25, index));

  store.top.folders.push_back(std::move(inbox));
  store.top.folders.push_back(MakeFolder("Sent Items", random, 60, index, true));
  store.top.folders.push_back(MakeFolder("Deleted Items", random, 30, index));
  store.top.folders.push_back(MakeFolder("Drafts", random, 8, index, false, true));
  // Holds no messages of its own, only subfolders.
  Folder archive = MakeFolder("Archive", random, 0, index);
  archive.folders.push_back(MakeFolder("2019", random, 20, index));
  archive.folders.push_back(MakeFolder("2020", random, 20, index));
  store.top.folders.push_back(std::move(archive));
  store.views.messages.push_back(InboxView());
  return store;
}

// ---- The address book ---------------------------------------------------------------------------

AddressBookEntry StaffEntry(const Person& p, size_t i) {
  const Address a = StaffAddress(p);
  AddressBookEntry e;
  // The distribution lists refer to people by this identifier, so it must stay tied to the
  // position in kStaff.
  e.id = "staff" + std::to_string(i);
  char phone[32];
  // Steps of 7 from 100 keep the numbers distinct: entry 2 ends in 0114 here and in 0322 for the
  // mobile, which steps by 11 from 300.
  std::snprintf(phone, sizeof phone, "+1 206 555 %04zu", 100 + i * 7);
  char mobile[32];
  std::snprintf(mobile, sizeof mobile, "+1 425 555 %04zu", 300 + i * 11);
  e.properties = {
      Text(PR_DISPLAY_NAME_A, a.name),
      Text(PR_ADDRTYPE_A, "SMTP"),
      Text(PR_EMAIL_ADDRESS_A, a.email),
      Text(PR_GIVEN_NAME_A, p.first),
      Text(PR_SURNAME_A, p.last),
      Text(PR_INITIALS_A, std::string(1, p.first[0]) + std::string(1, p.last[0])),
      Text(PR_COMPANY_NAME_A, p.company),
      Text(PR_DEPARTMENT_NAME_A, p.department),
      Text(PR_TITLE_A, p.title),
      Text(PR_OFFICE_LOCATION_A, p.office),
      Text(PR_LOCALITY_A, p.city),
      Text(PR_COUNTRY_A, p.country),
      Text(PR_BUSINESS_TELEPHONE_NUMBER_A, phone),
      Text(PR_ACCOUNT_A, a.email.substr(0, a.email.find('@'))),
      Text(PR_TRANSMITABLE_DISPLAY_NAME_A, a.name),
      Number(PR_SEND_RICH_INFO, 0),
  };
  // The optional properties depend on the index, so that entries differ in what they lack: entry 0
  // has all three, entry 1 has none of them, and entry 6 has a mobile and a comment but no
  // assistant.
  if (i % 2 == 0) e.properties.push_back(Text(PR_MOBILE_TELEPHONE_NUMBER_A, mobile));
  if (i % 3 == 0)
    e.properties.push_back(
        Text(PR_COMMENT_A, std::string("Works in ") + p.department + " at " + p.office + "."));
  if (i % 5 == 0) e.properties.push_back(Text(PR_ASSISTANT_A, "Front Desk"));
  return e;
}

AddressBookEntry ContactEntry(const Contact& c, size_t i) {
  AddressBookEntry e;
  // `i` must be the position in kExternal, since the lists name contacts by it.
  e.id = "contact" + std::to_string(i);
  e.properties = {Text(PR_DISPLAY_NAME_A, c.name), Text(PR_ADDRTYPE_A, "SMTP"),
                  Text(PR_EMAIL_ADDRESS_A, c.address)};
  if (*c.company != '\0') e.properties.push_back(Text(PR_COMPANY_NAME_A, c.company));
  // Only every other contact has a telephone number, so both cases occur.
  if (i % 2 == 1)
    e.properties.push_back(
        Text(PR_HOME_TELEPHONE_NUMBER_A, "+44 20 7946 0" + std::to_string(100 + i)));
  return e;
}

// `members` holds entry identifiers, not addresses; they may name people, contacts or other lists,
// in any container of the book.
AddressBookEntry List(const std::string& id, const std::string& name,
                      std::vector<std::string> members, bool personal) {
  AddressBookEntry e;
  e.kind = AddressBookEntry::Kind::kDistList;
  e.id = id;
  e.properties = {Text(PR_DISPLAY_NAME_A, name)};
  // Only a personal list states its display type here.
  if (personal) e.properties.push_back(Number(PR_DISPLAY_TYPE, DT_PRIVATE_DISTLIST));
  e.members = std::move(members);
  return e;
}

AddressBook MakeAddressBook() {
  AddressBook book;
  AddressBookContainer gal;
  gal.name = "Global Address List";
  gal.properties = {Number(PR_DISPLAY_TYPE, DT_GLOBAL)};
  std::vector<std::string> everyone;
  std::vector<std::string> engineers;
  for (size_t i = 0; i < kStaff.size(); ++i) {
    gal.entries.push_back(StaffEntry(kStaff[i], i));
    // Read back from the stored entry, so the lists cannot drift from the way StaffEntry forms
    // identifiers.
    everyone.push_back(gal.entries.back().id);
    // Compares characters, as == would compare pointers. The word must be spelled as in kStaff,
    // where 7 people match.
    if (std::strcmp(kStaff[i].department, "Engineering") == 0)
      engineers.push_back(gal.entries.back().id);
  }
  gal.entries.push_back(List("list-engineering", "Engineering", engineers, false));
  // A list within a list. The three people named here are engineers as well, so expanding the list
  // reaches each of them twice.
  gal.entries.push_back(List("list-alpha", "Project Alpha Team",
                             {"staff1", "staff3", "staff7", "list-engineering"}, false));
  gal.entries.push_back(List("list-all", "All Staff", everyone, false));
  AddressBookContainer partners;
  partners.name = "Partners";
  // Stops one short of the end: contacts 0 to 6 go here and the last goes to the personal address
  // book.
  for (size_t i = 0; i + 1 < kExternal.size(); ++i)
    partners.entries.push_back(ContactEntry(kExternal[i], i));
  gal.containers.push_back(std::move(partners));

  AddressBookContainer pab;
  pab.name = "Personal Address Book";
  pab.properties = {Number(PR_DISPLAY_TYPE, DT_MODIFIABLE)};
  // Passes the real index, 7, so the entry gets the identifier "contact7" that the Family list
  // names.
  pab.entries.push_back(ContactEntry(kExternal.back(), kExternal.size() - 1));
  pab.entries.push_back(List("list-family", "Family", {"contact7"}, true));
  // Its members lie in three containers: the global list, Partners and this one.
  pab.entries.push_back(
      List("list-favourites", "Favourites", {"staff1", "contact0", "list-family"}, true));

  book.containers.push_back(std::move(gal));
  book.containers.push_back(std::move(pab));
  // Repeats the container names given above, with "@" between a parent and its child; a renamed
  // container must be changed here too.
  book.searchPath = {"Global Address List", "Global Address List@Partners",
                     "Personal Address Book"};
  return book;
}

}  // namespace

// Builds everything in memory and stores nothing. The seed is fixed, so each call gives the same
// profile.
Profile BuildDemoProfile() {
  Profile profile;
  // The same owner that MakeMessage uses as sender and receiver, so the mailbox and its identity
  // agree.
  profile.identityName = kOwner.name;
  profile.identityAddress = kOwner.email;
  profile.stores.push_back(MakeStore());
  profile.addressBook = MakeAddressBook();
  forms::FormDefinition expense;
  expense.messageClass = "IPM.Note.Expense";
  expense.displayName = "Expense Claim";
  forms::FormField amount;
  amount.propertySet = PS_PUBLIC_STRINGS;
  amount.name = "Amount";
  amount.type = PT_DOUBLE;
  amount.displayName = "Amount";
  // Starts as a copy, so it shares the property set and whatever else is not changed on the next
  // lines.
  forms::FormField code = amount;
  code.name = "ProjectCode";
  code.type = PT_STRING8;
  code.displayName = "Project Code";
  expense.fields = {amount, code};
  // Belongs to the profile as a whole, unlike the project form, which belongs to one folder.
  profile.forms.push_back(std::move(expense));
  return profile;
}

}  // namespace qv::store

// ---- The exported QvCreateDemoProfile ------------------------------------------------------------

HRESULT QvCreateDemoProfile(const char* profileName) noexcept {
  // Refused before the costly work of generating the profile begins.
  if (profileName == nullptr || *profileName == '\0') return MAPI_E_INVALID_PARAMETER;
  // The function is noexcept, so an exception getting out would end the process. Standard
  // exceptions, such as running out of memory, become a plain failure code.
  try {
    // LoadProfile wants a place for its message; the caller gets only the result code.
    std::string error;
    return qv::store::LoadProfile(qv::store::BuildDemoProfile(), profileName, "", false, &error);
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}
