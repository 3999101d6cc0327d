// SPDX-License-Identifier: MIT
// The tests' VST3 host: see vst3_host.h.
#include "vst3_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <poll.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace Vst3Host {
namespace {

// Process-wide, as the plug-in's calls pass through free functions and many classes here. Call
// reads it once on entry and again on exit, so hooks replaced while a Call is open would get a
// leave without the matching enter.
CallHooks g_hooks;
// Its members are tested one by one: a null load, symbol or unload falls back to the system's own
// function. A replacement load needs error set too, since a failed load asks it for the text.
Loader g_loader;

// Every call into the plug-in is bracketed by the hooks.
class Call {
 public:
  // The constructor and destructor form the bracket, so early returns still leave. Brackets may
  // nest: View::Resize opens a second one inside its first, and ResizeView opens one while the
  // plug-in is itself being called. The hooks must therefore cope with depth, not just on and off.
  explicit Call(const char* name, bool audio = false) {
    if (g_hooks.enter != nullptr) {
      g_hooks.enter(name, audio);
    }
  }
  ~Call() {
    if (g_hooks.leave != nullptr) {
      g_hooks.leave();
    }
  }
  // A copy would run the destructor twice and report two leaves for one enter.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
};

// An interface pointer is a pointer to the object, whose first member
// points at the vtable; the C++ spellings of the vtables (the *_cpp
// structs) put IUnknown's three functions first.
template <typename Table>
Table* Vtable(void* object) {
  return *static_cast<Table**>(object);
}

// Clearing `out` first means a plug-in that refuses without touching it still leaves null. Callers
// test both the result and the pointer, and may reuse one variable for several queries without
// seeing the previous answer.
v3_result Query(void* object, const v3_tuid iid, void** out) {
  *out = nullptr;
  return Vtable<v3_funknown>(object)->query_interface(object, iid, out);
}
// The value is the count the plug-in itself reports as left. The destructors below keep the final
// one, so that a test can see whether something still holds the object.
uint32_t Release(void* object) { return Vtable<v3_funknown>(object)->unref(object); }

// The IUnknown of the host's objects: `Owner` is the object type, which
// answers the interface ids in `iids` besides IUnknown's.
template <typename Object>
struct Unknown {
  // `self` arrives as void* and is cast straight to HostObject, so HostObject has to sit at the
  // very start of an object that uses this table. An answered query adds a reference, which the
  // caller must give back with unref.
  static v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** out) {
    if (v3_tuid_match(iid, v3_funknown_iid) || Object::Answers(iid)) {
      static_cast<HostObject*>(self)->references.fetch_add(1);
      *out = self;
      return V3_OK;
    }
    *out = nullptr;
    return Code(V3_NO_INTERFACE);
  }
  static uint32_t V3_API Ref(void* self) {
    // fetch_add returns the count before the addition, hence the + 1: a count of 1 becomes 2 and 2
    // is reported.
    return static_cast<uint32_t>(static_cast<HostObject*>(self)->references.fetch_add(1) + 1);
  }
  // Free decides what reaching zero means. Messages and attribute lists delete themselves there,
  // while objects that are members of a host class have an empty Free and live as long as that
  // class.
  static uint32_t V3_API Unref(void* self) {
    const int32_t left = static_cast<HostObject*>(self)->references.fetch_sub(1) - 1;
    if (left == 0) {
      Object::Free(static_cast<HostObject*>(self));
    }
    // An unref too many brings the count to -1; the clamp reports 0 where the plain cast would
    // give 4294967295.
    return static_cast<uint32_t>(std::max(left, 0));
  }
  static void Fill(v3_funknown& table) {
    table.query_interface = QueryInterface;
    table.ref = Ref;
    table.unref = Unref;
  }
};

// Kept outside Plugin because the count is known only when the destructor has released the
// component, and by then there is no Plugin left to ask.
uint32_t g_lastComponentRelease = 0;

}  // namespace

void SetCallHooks(CallHooks hooks) { g_hooks = hooks; }
void SetLoader(Loader loader) { g_loader = loader; }

// Stops at the first zero or at `capacity` units, so a field filled to the brim without a
// terminator is not read past its end.
std::string FromUtf16(const int16_t* text, size_t capacity) {
  std::string out;
  for (size_t i = 0; i < capacity && text[i] != 0; ++i) {
    // The unit is made unsigned first. As a signed value, 0x8000 and above would be negative, pass
    // the test below 0x80 and come out as one byte.
    const auto c = static_cast<uint16_t>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 + 6 bits: 0x00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes carry 4 + 6 + 6 bits: 0x20AC gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Each byte of `text` becomes one unit, so this is meant for ASCII text. Longer text is cut to
// capacity - 1 units to leave room for the terminator, and `capacity` must be at least 1.
void ToUtf16(const std::string& text, int16_t* out, size_t capacity) {
  size_t i = 0;
  for (; i + 1 < capacity && i < text.size(); ++i) {
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into
    // 0xFF80 and up.
    out[i] = static_cast<int16_t>(static_cast<unsigned char>(text[i]));
  }
  out[i] = 0;
}

// --- Uid ----------------------------------------------------------------------
Uid Uid::FromTuid(const v3_tuid t) {
  Uid uid;
  // Reads four bytes as a big-endian word: 12 34 56 78 gives 0x12345678. The casts come before the
  // shifts because a byte shifted by 24 as a signed int could overflow.
  auto be = [&](int at) {
    return static_cast<uint32_t>(t[at]) << 24 | static_cast<uint32_t>(t[at + 1]) << 16 |
           static_cast<uint32_t>(t[at + 2]) << 8 | static_cast<uint32_t>(t[at + 3]);
  };
#if V3_COM_COMPAT
  // As V3_ID lays it out for COM: the first word little-endian, the second
  // as two little-endian halves, the last two big-endian.
  uid.words[0] = static_cast<uint32_t>(t[0]) | static_cast<uint32_t>(t[1]) << 8 |
                 static_cast<uint32_t>(t[2]) << 16 | static_cast<uint32_t>(t[3]) << 24;
  // Each half is little-endian but the first half is still the high one: bytes 34 12 78 56 give
  // 0x12340000 | 0x5678, that is 0x12345678.
  uid.words[1] = static_cast<uint32_t>(t[4]) << 16 | static_cast<uint32_t>(t[5]) << 24 |
                 static_cast<uint32_t>(t[6]) | static_cast<uint32_t>(t[7]) << 8;
#else
  uid.words[0] = be(0);
  uid.words[1] = be(4);
#endif
  uid.words[2] = be(8);
  uid.words[3] = be(12);
  return uid;
}

// The inverse of FromTuid. V3_ID picks the byte layout of the platform, so the words stay the same
// everywhere and only the bytes differ. The warning is silenced because the macro narrows 32-bit
// words to single bytes.
void Uid::ToTuid(v3_tuid out) const {
  const uint32_t a = words[0], b = words[1], c = words[2], d = words[3];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
  const v3_tuid tuid = V3_ID(a, b, c, d);
#pragma GCC diagnostic pop
  std::memcpy(out, tuid, sizeof(v3_tuid));
}

// Four groups of eight digits and three dashes make 35 characters, which with the terminator fit
// in the 40.
std::string Uid::Text() const {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%08X-%08X-%08X", static_cast<unsigned>(words[0]),
                static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]),
                static_cast<unsigned>(words[3]));
  return text;
}

bool Uid::operator==(const Uid& other) const {
  return std::memcmp(words, other.words, sizeof words) == 0;
}

// --- Messages and attribute lists, for connection points ---------------------
namespace {

// One map per type, so the same id can hold an integer and a string at once and a getter finds
// just what its own setter stored. Lists live on the heap and delete themselves at the last unref.
struct Attributes : HostObject {
  std::map<std::string, int64_t> ints;
  std::map<std::string, double> floats;
  std::map<std::string, std::vector<int16_t>> strings;
  std::map<std::string, std::vector<uint8_t>> binaries;
  static bool Answers(const v3_tuid iid) { return v3_tuid_match(iid, v3_attribute_list_iid); }
  static void Free(HostObject* object) { delete static_cast<Attributes*>(object); }
  // Defined after AttributesCalls, because the table it points to is built from functions that
  // need this type complete.
  Attributes();
};

struct AttributesCalls {
  static Attributes& Of(void* self) { return *static_cast<Attributes*>(self); }
  static v3_result V3_API SetInt(void* self, const char* id, int64_t value) {
    Of(self).ints[id] = value;
    return V3_OK;
  }
  // An id that was not set answers V3_FALSE and leaves `value` untouched.
  static v3_result V3_API GetInt(void* self, const char* id, int64_t* value) {
    auto it = Of(self).ints.find(id);
    if (it == Of(self).ints.end()) return V3_FALSE;
    *value = it->second;
    return V3_OK;
  }
  static v3_result V3_API SetFloat(void* self, const char* id, double value) {
    Of(self).floats[id] = value;
    return V3_OK;
  }
  static v3_result V3_API GetFloat(void* self, const char* id, double* value) {
    auto it = Of(self).floats.find(id);
    if (it == Of(self).floats.end()) return V3_FALSE;
    *value = it->second;
    return V3_OK;
  }
  static v3_result V3_API SetString(void* self, const char* id, const int16_t* text) {
    // The text is copied with its terminator, so the caller's buffer may go away after the call. A
    // null text is stored as an empty string.
    std::vector<int16_t> copy;
    for (size_t i = 0; text != nullptr && text[i] != 0; ++i) copy.push_back(text[i]);
    copy.push_back(0);
    Of(self).strings[id] = copy;
    return V3_OK;
  }
  static v3_result V3_API GetString(void* self, const char* id, int16_t* text, uint32_t size) {
    auto it = Of(self).strings.find(id);
    if (it == Of(self).strings.end() || size == 0) return V3_FALSE;
    const size_t n = std::min<size_t>(it->second.size(), size / sizeof(int16_t));
    std::copy_n(it->second.begin(), n, text);
    text[n - 1] = 0;
    return V3_OK;
  }
  static v3_result V3_API SetBinary(void* self, const char* id, const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Of(self).binaries[id] = std::vector<uint8_t>(bytes, bytes + size);
    return V3_OK;
  }
  // Hands out a pointer into the list's own storage, not a copy. It holds until the same id is set
  // again or the list is freed, so the caller must neither free it nor keep it longer.
  static v3_result V3_API GetBinary(void* self, const char* id, const void** data, uint32_t* size) {
    auto it = Of(self).binaries.find(id);
    if (it == Of(self).binaries.end()) return V3_FALSE;
    *data = it->second.data();
    *size = static_cast<uint32_t>(it->second.size());
    return V3_OK;
  }
  static const v3_attribute_list_cpp* Table() {
    // Built once, on first use, and shared by all lists after that. C++ guarantees that a local
    // static is initialised once even when threads race to it.
    static const v3_attribute_list_cpp table = [] {
      v3_attribute_list_cpp t{};
      Unknown<Attributes>::Fill(t);
      // The initialiser is positional: the functions must stand in the order of the members of the
      // C struct, as the plug-in calls them by their place in the table.
      t.attrlist = {SetInt, GetInt, SetFloat, GetFloat, SetString, GetString, SetBinary, GetBinary};
      return t;
    }();
    return &table;
  }
};

Attributes::Attributes() { vtable = AttributesCalls::Table(); }

// Counts messages of all hosts in the process: raised in Message's constructor, lowered in Free. A
// value above zero once the plug-ins are gone means that a message was not released.
std::atomic<int> g_messagesAlive{0};

// A message owns one reference to its attribute list and drops it when the message itself is
// freed. A plug-in that took its own reference to the list can therefore keep the list beyond the
// message.
struct Message : HostObject {
  std::string id;
  Attributes* attributes = new Attributes();
  static bool Answers(const v3_tuid iid) { return v3_tuid_match(iid, v3_message_iid); }
  static void Free(HostObject* object) {
    auto* message = static_cast<Message*>(object);
    // Goes through Release, not delete, because the plug-in may still hold a reference to the
    // list.
    Release(message->attributes);
    delete message;
    g_messagesAlive.fetch_sub(1);
  }
  Message();
};

struct MessageCalls {
  static const char* V3_API GetId(void* self) { return static_cast<Message*>(self)->id.c_str(); }
  static void V3_API SetId(void* self, const char* id) {
    static_cast<Message*>(self)->id = id != nullptr ? id : "";
  }
  // The pointer is lent: no reference is added, so the caller must not release it unless it has
  // called ref itself.
  static v3_attribute_list** V3_API GetAttributes(void* self) {
    return reinterpret_cast<v3_attribute_list**>(static_cast<Message*>(self)->attributes);
  }
  static const v3_message_cpp* Table() {
    static const v3_message_cpp table = [] {
      v3_message_cpp t{};
      Unknown<Message>::Fill(t);
      t.msg = {GetId, SetId, GetAttributes};
      return t;
    }();
    return &table;
  }
};

Message::Message() {
  vtable = MessageCalls::Table();
  g_messagesAlive.fetch_add(1);
}

}  // namespace

// --- HostApplication ------------------------------------------------------------
struct HostApplicationCalls {
  static bool Answers(const v3_tuid iid) { return v3_tuid_match(iid, v3_host_application_iid); }
  // The object is a member of HostApplication, so deleting it at a zero count would free memory
  // that was not allocated on its own.
  static void Free(HostObject*) {}  // owned by the host
  static v3_result V3_API GetName(void*, v3_str_128 name) {
    ToUtf16(HostApplication::Name, name, 128);
    return V3_OK;
  }
  // Creates the two kinds of object a plug-in asks the host for to talk between component and
  // controller. Class id and interface id must both match. The new object belongs to the caller,
  // whose last unref deletes it; other requests get null and V3_NO_INTERFACE.
  static v3_result V3_API CreateInstance(void* self, v3_tuid cid, v3_tuid iid, void** out) {
    auto* app = static_cast<HostApplication::Object*>(self)->owner;
    *out = nullptr;
    if (v3_tuid_match(cid, v3_message_iid) && v3_tuid_match(iid, v3_message_iid)) {
      *out = new Message();
      // Counted per application and not lowered again, unlike the process-wide count of living
      // messages.
      app->messagesCreated_.fetch_add(1);
      return V3_OK;
    }
    if (v3_tuid_match(cid, v3_attribute_list_iid) && v3_tuid_match(iid, v3_attribute_list_iid)) {
      *out = new Attributes();
      return V3_OK;
    }
    return Code(V3_NO_INTERFACE);
  }
  static const v3_host_application_cpp* Table() {
    static const v3_host_application_cpp table = [] {
      v3_host_application_cpp t{};
      Unknown<HostApplicationCalls>::Fill(t);
      t.app = {GetName, CreateInstance};
      return t;
    }();
    return &table;
  }
};

// The plug-in sees `object_`, not this class; `owner` leads the static functions back from the one
// to the other. Since `owner` is a plain pointer, the application must stay at its address while a
// plug-in knows it.
HostApplication::HostApplication() {
  object_.vtable = HostApplicationCalls::Table();
  object_.owner = this;
}

int HostApplication::messagesAlive() const { return g_messagesAlive.load(); }

// --- ComponentHandler -------------------------------------------------------------
struct ComponentHandlerCalls {
  static bool Answers(const v3_tuid iid) { return v3_tuid_match(iid, v3_component_handler_iid); }
  static void Free(HostObject*) {}
  static ComponentHandler& Of(void* self) {
    return *static_cast<ComponentHandler::Object*>(self)->owner;
  }
  // The three edit calls and the restart are just recorded, in the order in which they arrive.
  // Nothing is applied here: whoever reads Records has to carry the values to the processor, as
  // Follow in the editor driver does.
  static v3_result V3_API Begin(void* self, v3_param_id id) {
    Of(self).Add(ComponentHandler::Kind::Begin, id, 0.0);
    return V3_OK;
  }
  static v3_result V3_API Perform(void* self, v3_param_id id, double value) {
    Of(self).Add(ComponentHandler::Kind::Perform, id, value);
    return V3_OK;
  }
  static v3_result V3_API End(void* self, v3_param_id id) {
    Of(self).Add(ComponentHandler::Kind::End, id, 0.0);
    return V3_OK;
  }
  static v3_result V3_API Restart(void* self, int32_t flags) {
    // A restart has no parameter, so the record's id field carries the flags. Readers must look at
    // the kind before they take the id for a parameter's.
    Of(self).Add(ComponentHandler::Kind::Restart, static_cast<uint32_t>(flags), 0.0);
    return V3_OK;
  }
  static const v3_component_handler* Table() {
    // A vtable has IUnknown's three functions in front of the interface's own. Deriving from
    // v3_funknown gives that layout, and the cast below passes the whole table off under the C
    // type.
    struct Cpp : v3_funknown {
      v3_component_handler handler;
    };
    static const Cpp table = [] {
      Cpp t{};
      Unknown<ComponentHandlerCalls>::Fill(t);
      t.handler = {Begin, Perform, End, Restart};
      return t;
    }();
    return reinterpret_cast<const v3_component_handler*>(&table);
  }
};

ComponentHandler::ComponentHandler() {
  object_.vtable = ComponentHandlerCalls::Table();
  object_.owner = this;
}

// Writes into a fixed array, so recording allocates nothing inside the plug-in's call. Records
// beyond Capacity are dropped and counted in `lost_`; the earlier ones are kept.
void ComponentHandler::Add(Kind kind, uint32_t id, double value) {
  const size_t at = count_.load();
  if (at >= Capacity) {
    lost_.fetch_add(1);
    return;
  }
  records_[at] = {kind, id, value};
  // Raised after the record is in its slot, so a reader that loads the count does not take in an
  // entry still being written. The load and store are separate steps, which assumes one writer at
  // a time.
  count_.store(at + 1);
}

// A snapshot from the first record on. A caller that polls keeps its own index of what it has
// handled, as the editor driver does with `seen_`.
std::vector<ComponentHandler::Record> ComponentHandler::Records() const {
  return std::vector<Record>(records_, records_ + count_.load());
}

// Numbering starts over at zero, so an index a caller kept from before must be reset with it.
void ComponentHandler::Clear() {
  count_.store(0);
  lost_.store(0);
}

// --- ParameterChanges ---------------------------------------------------------------
struct ParameterChangesCalls {
  using Queue = ParameterChanges::Queue;
  // The list and its queues are separate objects with separate tables and counts, so each needs
  // its own answer to query_interface. Both are owned by ParameterChanges and free nothing.
  struct Changes {
    static bool Answers(const v3_tuid iid) { return v3_tuid_match(iid, v3_param_changes_iid); }
    static void Free(HostObject*) {}
  };
  struct Queues {
    static bool Answers(const v3_tuid iid) { return v3_tuid_match(iid, v3_param_value_queue_iid); }
    static void Free(HostObject*) {}
  };
  static ParameterChanges& Of(void* self) {
    return *static_cast<ParameterChanges::Object*>(self)->owner;
  }
  static int32_t V3_API Count(void* self) { return Of(self).queueCount_; }
  // The queue's address serves as its interface pointer, because its vtable pointer comes first.
  // No reference is added for the caller.
  static v3_param_value_queue** V3_API Data(void* self, int32_t index) {
    ParameterChanges& c = Of(self);
    if (index < 0 || index >= c.queueCount_) {
      return nullptr;
    }
    return reinterpret_cast<v3_param_value_queue**>(&c.queues_[index]);
  }
  // The plug-in's way to report changes. An id that already has a queue gets that one back, so an
  // id appears once in the list; a new id takes the next free slot. `index` is optional, `id` is
  // not.
  static v3_param_value_queue** V3_API AddData(void* self, v3_param_id* id, int32_t* index) {
    if (id == nullptr) {
      return nullptr;
    }
    ParameterChanges& c = Of(self);
    int32_t at = -1;
    Queue* queue = c.Find(*id, &at);
    if (queue == nullptr) {
      if (c.queueCount_ >= ParameterChanges::MaxQueues) {
        // Counted as well as answered with null, so a test can notice that a plug-in ran out of
        // queues even if it ignored the answer.
        ++c.refused_;
        return nullptr;
      }
      at = c.queueCount_++;
      queue = &c.queues_[at];
      queue->id = *id;
      // Clear leaves old points in the slots, so a slot must be emptied when it is taken again.
      queue->count = 0;
    }
    if (index != nullptr) {
      *index = at;
    }
    return reinterpret_cast<v3_param_value_queue**>(queue);
  }
  static v3_param_id V3_API QueueId(void* self) { return static_cast<Queue*>(self)->id; }
  static int32_t V3_API PointCount(void* self) { return static_cast<Queue*>(self)->count; }
  // Points come back in order of offset, as AddPoint keeps them. Both outputs are required, and a
  // bad index leaves them untouched.
  static v3_result V3_API GetPoint(void* self, int32_t index, int32_t* offset, double* value) {
    const Queue& q = *static_cast<Queue*>(self);
    if (index < 0 || index >= q.count || offset == nullptr || value == nullptr) {
      return Code(V3_INVALID_ARG);
    }
    *offset = q.points[index].offset;
    *value = q.points[index].value;
    return V3_OK;
  }
  static v3_result V3_API AddPoint(void* self, int32_t offset, double value, int32_t* index) {
    Queue& q = *static_cast<Queue*>(self);
    const int32_t at = ParameterChanges::AddPoint(q, offset, value);
    // A negative index means that the queue is full. Replacing the value at an existing offset
    // counts as success and gives the index of that point.
    if (at < 0) {
      ++q.owner->refused_;
      return Code(V3_NOMEM);
    }
    if (index != nullptr) {
      *index = at;
    }
    return V3_OK;
  }
  static const void* ChangesTable() {
    static const v3_param_changes_cpp table = [] {
      v3_param_changes_cpp t{};
      Unknown<Changes>::Fill(t);
      t.changes = {Count, Data, AddData};
      return t;
    }();
    return &table;
  }
  static const void* QueueTable() {
    static const v3_param_value_queue_cpp table = [] {
      v3_param_value_queue_cpp t{};
      Unknown<Queues>::Fill(t);
      t.queue = {QueueId, PointCount, GetPoint, AddPoint};
      return t;
    }();
    return &table;
  }
};

ParameterChanges::ParameterChanges() {
  object_.vtable = ParameterChangesCalls::ChangesTable();
  object_.owner = this;
  // All queues get their table and owner up front, so that taking a slot during a block is no more
  // than setting its id and count.
  for (Queue& q : queues_) {
    q.vtable = ParameterChangesCalls::QueueTable();
    q.owner = this;
  }
}

// Only the counters are reset; no memory is freed or touched. The id and count of a slot are
// written again when Add or AddData takes it.
void ParameterChanges::Clear() {
  queueCount_ = 0;
  refused_ = 0;
}

// A linear search over the queues in use. `index` is written only when the id is found.
ParameterChanges::Queue* ParameterChanges::Find(uint32_t id, int32_t* index) {
  for (int32_t i = 0; i < queueCount_; ++i) {
    if (queues_[i].id == id) {
      *index = i;
      return &queues_[i];
    }
  }
  return nullptr;
}

// Points stay in order of offset; a second point at the same offset takes
// the first one's place, as the SDK's queue does.
int32_t ParameterChanges::AddPoint(Queue& q, int32_t offset, double value) {
  // Searches from the back, since points mostly come in rising order. With offsets 0, 64, 128, a
  // new point at 100 passes 128 and gets `at` = 2; 128 then moves to slot 3.
  int32_t at = q.count;
  while (at > 0 && q.points[at - 1].offset > offset) {
    --at;
  }
  // Tested before the capacity, so a value at a known offset can be replaced in a full queue. With
  // 0, 64, 128, a second 64 stops at `at` = 2 and overwrites point 1.
  if (at > 0 && q.points[at - 1].offset == offset) {
    q.points[at - 1].value = value;
    return at - 1;
  }
  if (q.count >= MaxPoints) {
    return -1;
  }
  // The ranges overlap, so the copy has to run from the back; from the front it would overwrite
  // points not yet moved.
  std::move_backward(q.points + at, q.points + q.count, q.points + q.count + 1);
  q.points[at] = {offset, value};
  ++q.count;
  return at;
}

// The host's side of AddData and AddPoint in one step. Failure for lack of queues or points comes
// back as false and is not added to `refused_`, which counts the plug-in's own attempts.
bool ParameterChanges::Add(uint32_t id, int32_t offset, double value) {
  int32_t index = -1;
  Queue* queue = Find(id, &index);
  if (queue == nullptr) {
    if (queueCount_ >= MaxQueues) {
      return false;
    }
    queue = &queues_[queueCount_++];
    queue->id = id;
    queue->count = 0;
  }
  return AddPoint(*queue, offset, value) >= 0;
}

// `queue` must be an index from 0 to one less than the queue count, as it is used without a check.
std::vector<ParameterChanges::Point> ParameterChanges::Points(int32_t queue) const {
  const Queue& q = queues_[queue];
  return std::vector<Point>(q.points, q.points + q.count);
}

// The last point has the greatest offset, so its value is the one that holds at the end of the
// block. An id without a queue, or with an empty one, gives false and leaves `value` alone.
bool ParameterChanges::Last(uint32_t id, double* value) const {
  for (int32_t i = 0; i < queueCount_; ++i) {
    if (queues_[i].id == id && queues_[i].count > 0) {
      *value = queues_[i].points[queues_[i].count - 1].value;
      return true;
    }
  }
  return false;
}

// Each object counts one reference for its owner; what is above that was taken by the plug-in. The
// sum is 0 when it gave everything back. It is a net sum, so an unref too many on one object can
// hide a leak on another.
int32_t ParameterChanges::extraReferences() const {
  int32_t extra = object_.references.load() - 1;
  for (const Queue& q : queues_) {
    extra += q.references.load() - 1;
  }
  return extra;
}

// --- EventList ------------------------------------------------------------------------
struct EventListCalls {
  static bool Answers(const v3_tuid iid) { return v3_tuid_match(iid, v3_event_list_iid); }
  static void Free(HostObject*) {}
  // The list is empty for the plug-in, and Get refuses whatever index it is given.
  static uint32_t V3_API Count(void*) { return 0; }
  static v3_result V3_API Get(void*, int32_t, v3_event*) { return Code(V3_INVALID_ARG); }
  static v3_result V3_API Add(void* self, v3_event*) {
    // The event is dropped and merely counted, which lets a test see that a plug-in wrote to the
    // list. Process passes this list as the input, where a plug-in has nothing to add.
    static_cast<EventList::Object*>(self)->owner->added_.fetch_add(1);
    return V3_OK;
  }
  static const void* Table() {
    static const v3_event_list_cpp table = [] {
      v3_event_list_cpp t{};
      Unknown<EventListCalls>::Fill(t);
      t.list = {Count, Get, Add};
      return t;
    }();
    return &table;
  }
};

EventList::EventList() {
  object_.vtable = EventListCalls::Table();
  object_.owner = this;
}

// --- MemoryStream -----------------------------------------------------------------------
struct MemoryStreamCalls {
  static bool Answers(const v3_tuid iid) { return v3_tuid_match(iid, v3_bstream_iid); }
  static void Free(HostObject*) {}
  static MemoryStream& Of(void* self) { return *static_cast<MemoryStream::Object*>(self)->owner; }
  // A short read is a success: at the end, V3_OK comes with fewer bytes, or 0, in `done`. A reader
  // has to compare `done` with what it asked for.
  static v3_result V3_API Read(void* self, void* buffer, int32_t bytes, int32_t* done) {
    MemoryStream& s = Of(self);
    if (done != nullptr) {
      *done = 0;
    }
    // A switch for tests: reads fail before anything is copied or the position moves, with `done`
    // already 0.
    if (s.failReads) {
      return Code(V3_INTERNAL_ERR);
    }
    if (bytes < 0 || (bytes > 0 && buffer == nullptr)) {
      return Code(V3_INVALID_ARG);
    }
    // Seek may leave the position beyond the end; the plain difference would then wrap to a huge
    // number, so it counts as nothing left.
    const size_t available = s.position_ < s.bytes_.size() ? s.bytes_.size() - s.position_ : 0;
    const size_t n = std::min(available, static_cast<size_t>(bytes));
    if (n > 0) {
      std::memcpy(buffer, s.bytes_.data() + s.position_, n);
    }
    s.position_ += n;
    if (done != nullptr) {
      *done = static_cast<int32_t>(n);
    }
    return V3_OK;
  }
  static v3_result V3_API Write(void* self, void* buffer, int32_t bytes, int32_t* done) {
    MemoryStream& s = Of(self);
    if (done != nullptr) {
      *done = 0;
    }
    if (bytes < 0 || (bytes > 0 && buffer == nullptr)) {
      return Code(V3_INVALID_ARG);
    }
    const auto n = static_cast<size_t>(bytes);
    // Writing in the middle overwrites, and the stream grows only as far as needed. After a seek
    // beyond the end, resize fills the gap with zeros: 4 bytes, position 10 and 2 bytes written
    // give 12, with bytes 4 to 9 zero.
    if (s.position_ + n > s.bytes_.size()) {
      s.bytes_.resize(s.position_ + n);
    }
    if (n > 0) {
      std::memcpy(s.bytes_.data() + s.position_, buffer, n);
    }
    s.position_ += n;
    if (done != nullptr) {
      *done = bytes;
    }
    return V3_OK;
  }
  // The new position is base plus offset: in a stream of 10 bytes, -4 from the end gives 6. A
  // result below zero or an unknown mode is refused and the position stays; a position beyond the
  // end is accepted.
  static v3_result V3_API Seek(void* self, int64_t position, int32_t mode, int64_t* result) {
    MemoryStream& s = Of(self);
    int64_t base = 0;
    if (mode == V3_SEEK_CUR) {
      base = static_cast<int64_t>(s.position_);
    } else if (mode == V3_SEEK_END) {
      base = static_cast<int64_t>(s.bytes_.size());
    } else if (mode != V3_SEEK_SET) {
      return Code(V3_INVALID_ARG);
    }
    const int64_t to = base + position;
    if (to < 0) {
      return Code(V3_INVALID_ARG);
    }
    s.position_ = static_cast<size_t>(to);
    if (result != nullptr) {
      *result = to;
    }
    return V3_OK;
  }
  static v3_result V3_API Tell(void* self, int64_t* position) {
    if (position == nullptr) {
      return Code(V3_INVALID_ARG);
    }
    *position = static_cast<int64_t>(Of(self).position_);
    return V3_OK;
  }
  static const void* Table() {
    struct Cpp : v3_funknown {
      v3_bstream stream;
    };
    static const Cpp table = [] {
      Cpp t{};
      Unknown<MemoryStreamCalls>::Fill(t);
      t.stream = {Read, Write, Seek, Tell};
      return t;
    }();
    return &table;
  }
};

// The bytes are taken over and the position is where the next read or write starts. After a
// plug-in has written its state, the caller must rewind before handing the stream on for reading,
// as Plugin::Create does.
MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
  object_.vtable = MemoryStreamCalls::Table();
  object_.owner = this;
  // Room for any state the plug-in writes, so that writing allocates nothing
  // inside its call.
  bytes_.reserve(std::max<size_t>(bytes_.size(), 65536));
}

// --- Module -------------------------------------------------------------------------------
namespace {

// `library` must come from the same loader that is set now: a handle from a replaced loader means
// nothing to the system's lookup. A missing name gives null.
void* Symbol(void* library, const char* name) {
  if (g_loader.symbol != nullptr) {
    return g_loader.symbol(library, name);
  }
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

template <typename Function>
Function As(void* symbol) {
  // The bits are copied because standard C++ does not promise a cast from an object pointer to a
  // function pointer. A null symbol becomes a null function, so callers can test the result.
  Function f;
  std::memcpy(&f, &symbol, sizeof f);
  return f;
}

}  // namespace

// Finds the binary inside the bundle by the bundle's own name: on Linux "plugins/Foo.vst3/" gives
// "plugins/Foo.vst3/Contents/x86_64-linux/Foo.so". Nothing is checked on disk here.
std::string Module::BinaryPath(const std::string& bundle) {
  std::string base = bundle;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) {
    base.pop_back();
  }
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
  // the name.
  std::string name = base.substr(base.find_last_of("/\\") + 1);
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) {
    name.resize(name.size() - 5);
  }
#if defined(_WIN32)
  return base + "/Contents/x86_64-win/" + name + ".vst3";
#else
  return base + "/Contents/x86_64-linux/" + name + ".so";
#endif
}

// Loads the binary, calls its entry function and takes the factory, in that order. Each step notes
// its success in the module, so on an early return the destructor undoes just the steps that were
// done.
std::unique_ptr<Module> Module::Load(const std::string& bundle, std::string* error) {
  std::unique_ptr<Module> module(new Module());
  module->binary_ = BinaryPath(bundle);
  {
    // Loading runs the binary's static constructors, so it counts as a call into the plug-in.
    Call call("loading the binary");
    if (g_loader.load != nullptr) {
      module->library_ = g_loader.load(module->binary_.c_str());
      if (module->library_ == nullptr) {
        *error = "cannot load " + module->binary_ + ": " + g_loader.error();
        return nullptr;
      }
    }
#if defined(_WIN32)
    else if ((module->library_ = LoadLibraryA(module->binary_.c_str())) == nullptr) {
      *error = "cannot load " + module->binary_ + " (error " + std::to_string(GetLastError()) + ")";
      return nullptr;
    }
#else
    else if ((module->library_ = dlopen(module->binary_.c_str(), RTLD_NOW | RTLD_LOCAL)) ==
             nullptr) {
      *error = std::string("cannot load ") + dlerror();
      return nullptr;
    }
#endif
  }
#if defined(_WIN32)
  auto entry = As<bool (*)()>(Symbol(module->library_, "InitDll"));
  const char* entryName = "InitDll";
#else
  auto entry = As<bool (*)(void*)>(Symbol(module->library_, "ModuleEntry"));
  const char* entryName = "ModuleEntry";
#endif
  auto getFactory = As<v3_plugin_factory** (*)()>(Symbol(module->library_, "GetPluginFactory"));
  // Both names are looked up before either is called, so a binary that lacks one of them is not
  // entered at all.
  if (entry == nullptr || getFactory == nullptr) {
    *error = module->binary_ + " lacks " + (entry == nullptr ? entryName : "GetPluginFactory");
    return nullptr;
  }
  bool entered = false;
  {
    Call call(entryName);
#if defined(_WIN32)
    entered = entry();
#else
    entered = entry(module->library_);
#endif
  }
  if (!entered) {
    *error = std::string(entryName) + " answered false";
    return nullptr;
  }
  // Set only after the entry function said yes; the destructor calls the exit function on this
  // condition, which keeps the two paired.
  module->entered_ = true;
  {
    Call call("GetPluginFactory");
    module->factory_ = getFactory();
  }
  if (module->factory_ == nullptr) {
    *error = "GetPluginFactory answered null";
    return nullptr;
  }
  // The newer factory interfaces are optional. Each query that succeeds holds a reference of its
  // own, and a null pointer later means that the interface is not there.
  Call call("factory query_interface");
  void* found = nullptr;
  if (Query(module->factory_, v3_plugin_factory_2_iid, &found) == V3_OK && found != nullptr) {
    module->factory2_ = static_cast<v3_plugin_factory_2**>(found);
  }
  if (Query(module->factory_, v3_plugin_factory_3_iid, &found) == V3_OK && found != nullptr) {
    module->factory3_ = static_cast<v3_plugin_factory_3**>(found);
  }
  return module;
}

// Undoes Load backwards: factory references, then the exit function, then the library. The order
// matters because the factory's code and vtables lie in the library. Plugins and views must be
// gone before this for the same reason.
Module::~Module() {
  if (factory_ != nullptr) {
    Call call("factory release");
    if (factory3_ != nullptr) Release(factory3_);
    if (factory2_ != nullptr) Release(factory2_);
    // Released last of the three, so where they are one object this count shows whether something
    // still holds the factory.
    lastFactoryRelease_ = Release(factory_);
  }
  if (library_ != nullptr) {
#if defined(_WIN32)
    // The exit function is optional and is not looked up unless the entry function succeeded.
    if (auto exit = entered_ ? As<bool (*)()>(Symbol(library_, "ExitDll")) : nullptr) {
      Call call("ExitDll");
      exit();
    }
#else
    // The exit function is optional and is not looked up unless the entry function succeeded.
    if (auto exit = entered_ ? As<bool (*)()>(Symbol(library_, "ModuleExit")) : nullptr) {
      Call call("ModuleExit");
      exit();
    }
#endif
    if (g_loader.unload != nullptr) {
      g_loader.unload(library_);
    } else {
#if defined(_WIN32)
      FreeLibrary(static_cast<HMODULE>(library_));
#else
      dlclose(library_);
#endif
    }
  }
}

bool Module::Info(FactoryInfo* info) const {
  v3_factory_info raw{};
  v3_result result;
  {
    Call call("get_factory_info");
    result = Vtable<v3_plugin_factory_cpp>(factory_)->v1.get_factory_info(factory_, &raw);
  }
  if (result != V3_OK) {
    return false;
  }
  // strnlen bounds the read by the field, since a text that fills the field may come without a
  // terminator.
  info->vendor = std::string(raw.vendor, strnlen(raw.vendor, sizeof raw.vendor));
  info->url = std::string(raw.url, strnlen(raw.url, sizeof raw.url));
  info->email = std::string(raw.email, strnlen(raw.email, sizeof raw.email));
  info->flags = raw.flags;
  return true;
}

int32_t Module::ClassCount() const {
  Call call("num_classes");
  return Vtable<v3_plugin_factory_cpp>(factory_)->v1.num_classes(factory_);
}

// Collects what the factory tells about one class through up to three interfaces. The first must
// answer; the second and third only add their fields and set hasInfo2 or hasInfo3, so a caller can
// tell an empty text from one that was not given.
bool Module::Class(int32_t index, ClassInfo* info) const {
  auto text = [](const char* s, size_t n) { return std::string(s, strnlen(s, n)); };
  Call call("get_class_info");
  v3_class_info raw{};
  if (Vtable<v3_plugin_factory_cpp>(factory_)->v1.get_class_info(factory_, index, &raw) != V3_OK) {
    return false;
  }
  *info = ClassInfo{};
  info->id = Uid::FromTuid(raw.class_id);
  info->cardinality = raw.cardinality;
  info->category = text(raw.category, sizeof raw.category);
  info->name = text(raw.name, sizeof raw.name);
  if (factory2_ != nullptr) {
    // The table of this interface holds IUnknown's functions, then version 1's, then version 2's.
    // The struct repeats that order, on which the position of get_class_info_2 depends.
    struct Cpp : v3_funknown {
      v3_plugin_factory v1;
      v3_plugin_factory_2 v2;
    };
    v3_class_info_2 raw2{};
    if (Vtable<Cpp>(factory2_)->v2.get_class_info_2(factory2_, index, &raw2) == V3_OK) {
      info->hasInfo2 = true;
      info->classFlags = raw2.class_flags;
      info->subCategories = text(raw2.sub_categories, sizeof raw2.sub_categories);
      info->vendor = text(raw2.vendor, sizeof raw2.vendor);
      info->version = text(raw2.version, sizeof raw2.version);
      info->sdkVersion = text(raw2.sdk_version, sizeof raw2.sdk_version);
    }
  }
  if (factory3_ != nullptr) {
    v3_class_info_3 raw3{};
    if (Vtable<v3_plugin_factory_cpp>(factory3_)->v3.get_class_info_utf16(factory3_, index,
                                                                          &raw3) == V3_OK) {
      info->hasInfo3 = true;
      info->name3 = FromUtf16(raw3.name, 64);
      info->vendor3 = FromUtf16(raw3.vendor, 64);
      info->version3 = FromUtf16(raw3.version, 64);
      info->sdkVersion3 = FromUtf16(raw3.sdk_version, 64);
      info->subCategories3 = text(raw3.sub_categories, sizeof raw3.sub_categories);
    }
  }
  return true;
}

// Takes the first class whose category matches exactly. On false, `info` may hold the last class
// that was read, so it must not be used.
bool Module::FindClass(const std::string& category, ClassInfo* info) const {
  const int32_t count = ClassCount();
  for (int32_t i = 0; i < count; ++i) {
    if (Class(i, info) && info->category == category) {
      return true;
    }
  }
  return false;
}

v3_result Module::SetHostContext(v3_funknown** context) const {
  if (factory3_ == nullptr) {
    return Code(V3_NOT_IMPLEMENTED);
  }
  Call call("set_host_context");
  return Vtable<v3_plugin_factory_cpp>(factory3_)->v3.set_host_context(factory3_, context);
}

// The new object comes with a reference that belongs to the caller. `object` is cleared before the
// call, so callers can check it as well as the result.
v3_result Module::CreateInstance(const Uid& id, const v3_tuid iid, void** object) const {
  v3_tuid cid;
  id.ToTuid(cid);
  Call call("create_instance");
  *object = nullptr;
  return Vtable<v3_plugin_factory_cpp>(factory_)->v1.create_instance(factory_, cid, iid, object);
}

// --- Plugin -------------------------------------------------------------------------------
std::unique_ptr<Plugin> Plugin::Create(const Module& module, const Uid& classId,
                                       HostContext& context, std::string* error) {
  // Held in a unique_ptr from the start: on an early return the destructor terminates and releases
  // whatever was set up so far, guided by the flags and non-null pointers.
  std::unique_ptr<Plugin> p(new Plugin());
  // Not owned, and the plug-in is given pointers to the context's application and handler. The
  // context must therefore outlive the Plugin; the editor driver resets the plug-in first and the
  // context after it.
  p->context_ = &context;
  void* object = nullptr;
  v3_result r = module.CreateInstance(classId, v3_component_iid, &object);
  if (r != V3_OK || object == nullptr) {
    *error = "create_instance of the component answered " + std::to_string(r);
    return nullptr;
  }
  p->component_ = static_cast<v3_component**>(object);
  {
    Call call("component initialize");
    r = Vtable<v3_component_cpp>(p->component_)
            ->base.initialize(p->component_, context.application.unknown());
  }
  if (r != V3_OK) {
    *error = "the component's initialize answered " + std::to_string(r);
    return nullptr;
  }
  // terminate may follow only a successful initialize, so the destructor asks this flag.
  p->componentInitialized_ = true;
  {
    Call call("component query_interface");
    if (Query(p->component_, v3_audio_processor_iid, &object) != V3_OK || object == nullptr) {
      *error = "the component has no IAudioProcessor";
      return nullptr;
    }
    p->processor_ = static_cast<v3_audio_processor**>(object);
    if (Query(p->component_, v3_edit_controller_iid, &object) == V3_OK && object != nullptr) {
      p->controller_ = static_cast<v3_edit_controller**>(object);
      // Component and controller are one object here, already initialised as the component.
      // controllerInitialized_ stays false, so that the destructor does not terminate the same
      // object twice.
      p->single_ = true;
    }
  }
  if (!p->single_) {
    // A separate controller class, created and connected as hosts do.
    v3_tuid cid{};
    {
      Call call("get_controller_class_id");
      r = Vtable<v3_component_cpp>(p->component_)->comp.get_controller_class_id(p->component_, cid);
    }
    if (r != V3_OK) {
      *error = "neither IEditController nor a controller class id";
      return nullptr;
    }
    r = module.CreateInstance(Uid::FromTuid(cid), v3_edit_controller_iid, &object);
    if (r != V3_OK || object == nullptr) {
      *error = "create_instance of the controller answered " + std::to_string(r);
      return nullptr;
    }
    p->controller_ = static_cast<v3_edit_controller**>(object);
    {
      Call call("controller initialize");
      r = Vtable<v3_edit_controller_cpp>(p->controller_)
              ->base.initialize(p->controller_, context.application.unknown());
    }
    if (r != V3_OK) {
      *error = "the controller's initialize answered " + std::to_string(r);
      return nullptr;
    }
    p->controllerInitialized_ = true;
    Call call("connect");
    void* a = nullptr;
    void* b = nullptr;
    // The two are connected only if both have a connection point. Otherwise the one that was found
    // is released again and both members stay null, which the destructor takes as not connected.
    if (Query(p->component_, v3_connection_point_iid, &a) == V3_OK && a != nullptr &&
        Query(p->controller_, v3_connection_point_iid, &b) == V3_OK && b != nullptr) {
      p->componentPoint_ = static_cast<v3_connection_point**>(a);
      p->controllerPoint_ = static_cast<v3_connection_point**>(b);
      // Both directions are needed: each side is told of the other, so either can send messages.
      Vtable<v3_connection_point_cpp>(a)->point.connect(a, p->controllerPoint_);
      Vtable<v3_connection_point_cpp>(b)->point.connect(b, p->componentPoint_);
    } else {
      if (a != nullptr) Release(a);
      if (b != nullptr) Release(b);
    }
  }
  {
    Call call("set_component_handler");
    Vtable<v3_edit_controller_cpp>(p->controller_)
        ->ctrl.set_component_handler(p->controller_, context.handler.handler());
  }
  // The controller learns the component's state, as after loading a session.
  MemoryStream state;
  // A component that cannot give its state is not an error here; the controller then keeps its own
  // defaults.
  if (p->GetState(state) == V3_OK) {
    // Writing left the position at the end, where the controller would read nothing.
    state.Rewind();
    p->SetControllerComponentState(state);
  }
  return p;
}

uint32_t Plugin::lastComponentRelease() { return g_lastComponentRelease; }

// Takes down in the reverse of Create: processing stops, the handler is withdrawn, the two sides
// are disconnected, then the controller and last the component are terminated and released. Calls
// must come before the release of the pointer they go through.
Plugin::~Plugin() {
  Stop();
  if (controller_ != nullptr) {
    Call call("set_component_handler");
    // The handler belongs to the host context, so the controller is made to forget it before it
    // goes.
    Vtable<v3_edit_controller_cpp>(controller_)->ctrl.set_component_handler(controller_, nullptr);
  }
  if (componentPoint_ != nullptr) {
    Call call("disconnect");
    Vtable<v3_connection_point_cpp>(componentPoint_)
        ->point.disconnect(componentPoint_, controllerPoint_);
    Vtable<v3_connection_point_cpp>(controllerPoint_)
        ->point.disconnect(controllerPoint_, componentPoint_);
    Release(componentPoint_);
    Release(controllerPoint_);
  }
  if (controller_ != nullptr) {
    Call call("controller release");
    if (controllerInitialized_) {
      Vtable<v3_edit_controller_cpp>(controller_)->base.terminate(controller_);
    }
    Release(controller_);
  }
  if (processor_ != nullptr) {
    Call call("processor release");
    Release(processor_);
  }
  if (component_ != nullptr) {
    Call call("component release");
    if (componentInitialized_) {
      // Comes after the processor and controller references are dropped. With a single object
      // those were references to this same component, which the one held in component_ keeps alive
      // until here.
      Vtable<v3_component_cpp>(component_)->base.terminate(component_);
    }
    // 0 means that nothing else held the component; a greater number points to a reference not
    // given back.
    g_lastComponentRelease = Release(component_);
  }
}

v3_result Plugin::SetBusArrangements(v3_speaker_arrangement in, v3_speaker_arrangement out) const {
  Call call("set_bus_arrangements");
  return Vtable<v3_audio_processor_cpp>(processor_)
      ->proc.set_bus_arrangements(processor_, &in, 1, &out, 1);
}

int32_t Plugin::BusCount(int32_t mediaType, int32_t direction) const {
  Call call("get_bus_count");
  return Vtable<v3_component_cpp>(component_)->comp.get_bus_count(component_, mediaType, direction);
}

bool Plugin::Bus(int32_t mediaType, int32_t direction, int32_t index, v3_bus_info* info) const {
  Call call("get_bus_info");
  return Vtable<v3_component_cpp>(component_)
             ->comp.get_bus_info(component_, mediaType, direction, index, info) == V3_OK;
}

v3_result Plugin::CanProcess(int32_t sampleSize) const {
  Call call("can_process_sample_size");
  return Vtable<v3_audio_processor_cpp>(processor_)
      ->proc.can_process_sample_size(processor_, sampleSize);
}

// Brings the plug-in to the running state in the order VST3 asks for: arrangements and setup while
// inactive, then buses, set_active and set_processing. It stops first, so it can be called again
// for another rate or block size.
bool Plugin::Start(double rate, int32_t maxBlock, std::string* error) {
  Stop();
  const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
  v3_result r = SetBusArrangements(stereo, stereo);
  if (r != V3_OK) {
    *error = "set_bus_arrangements (stereo in, stereo out) answered " + std::to_string(r);
    return false;
  }
  v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
  {
    Call call("setup_processing");
    r = Vtable<v3_audio_processor_cpp>(processor_)->proc.setup_processing(processor_, &setup);
  }
  if (r != V3_OK) {
    *error = "setup_processing at " + std::to_string(rate) + " Hz answered " + std::to_string(r);
    return false;
  }
  {
    Call call("activate_bus");
    auto* comp = &Vtable<v3_component_cpp>(component_)->comp;
    // Both buses are switched on before the answers are checked, so the error can name the two
    // results.
    const v3_result a = comp->activate_bus(component_, V3_AUDIO, V3_INPUT, 0, 1);
    const v3_result b = comp->activate_bus(component_, V3_AUDIO, V3_OUTPUT, 0, 1);
    if (a != V3_OK || b != V3_OK) {
      *error = "activate_bus answered " + std::to_string(a) + ", " + std::to_string(b);
      return false;
    }
  }
  {
    Call call("set_active");
    r = Vtable<v3_component_cpp>(component_)->comp.set_active(component_, 1);
  }
  if (r != V3_OK) {
    *error = "set_active(true) answered " + std::to_string(r);
    return false;
  }
  // Set before set_processing is tried, so that if this fails the next Stop or the destructor
  // still deactivates the component.
  active_ = true;
  {
    Call call("set_processing");
    r = Vtable<v3_audio_processor_cpp>(processor_)->proc.set_processing(processor_, 1);
  }
  // set_processing may answer "not implemented"; hosts go on then.
  if (r != V3_OK && r != Code(V3_NOT_IMPLEMENTED)) {
    *error = "set_processing(true) answered " + std::to_string(r);
    return false;
  }
  started_ = true;
  maxBlock_ = maxBlock;
  rate_ = rate;
  // A fresh context puts the play position back to 0 at each start.
  processContext_ = v3_process_context{};
  processContext_.sample_rate = rate;
  return true;
}

// The mirror of Start: processing ends before the component is deactivated. The flags make a
// second call do nothing, so Start and the destructor can call it in any state.
void Plugin::Stop() {
  if (started_) {
    Call call("set_processing");
    Vtable<v3_audio_processor_cpp>(processor_)->proc.set_processing(processor_, 0);
    started_ = false;
  }
  if (active_) {
    Call call("set_active");
    Vtable<v3_component_cpp>(component_)->comp.set_active(component_, 0);
    active_ = false;
  }
}

// Runs one stereo block. `in` and `out` are arrays of two channel pointers, each with room for
// `frames` samples, and `frames` must not exceed the block size given to Start. A null `in` or
// `out` means no bus on that side, and null change lists are passed on as null.
v3_result Plugin::Process(const float* const* in, float* const* out, int32_t frames,
                          ParameterChanges* inputChanges, ParameterChanges* outputChanges) {
  v3_audio_bus_buffers inputs{};
  v3_audio_bus_buffers outputs{};
  inputs.num_channels = 2;
  // The C struct has no const version; the input is still meant to be read only.
  inputs.channel_buffers_32 = const_cast<float**>(in);
  outputs.num_channels = 2;
  outputs.channel_buffers_32 = const_cast<float**>(out);
  v3_process_data data{};
  data.process_mode = V3_REALTIME;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = frames;
  data.num_input_buses = in != nullptr ? 1 : 0;
  data.num_output_buses = out != nullptr ? 1 : 0;
  data.inputs = in != nullptr ? &inputs : nullptr;
  data.outputs = out != nullptr ? &outputs : nullptr;
  data.input_params = inputChanges != nullptr ? inputChanges->changes() : nullptr;
  data.output_params = outputChanges != nullptr ? outputChanges->changes() : nullptr;
  v3_event_list** events = events_.list();
  data.input_events = events;
  data.output_events = nullptr;
  data.ctx = &processContext_;
  v3_result r;
  {
    // The one call marked as audio, so the hooks can hold it to stricter rules than the rest. The
    // data is prepared before the bracket opens, so the host's own work is outside it.
    Call call("process", true);
    r = Vtable<v3_audio_processor_cpp>(processor_)->proc.process(processor_, &data);
  }
  // Moved on after the call, so the plug-in sees the position of the block's first sample: with
  // blocks of 256 it sees 0, 256, 512. It moves whatever the result was.
  processContext_.project_time_in_samples += frames;
  processContext_.continuous_time_in_samples += frames;
  return r;
}

uint32_t Plugin::Latency() const {
  Call call("get_latency_samples");
  return Vtable<v3_audio_processor_cpp>(processor_)->proc.get_latency_samples(processor_);
}

uint32_t Plugin::Tail() const {
  Call call("get_tail_samples");
  return Vtable<v3_audio_processor_cpp>(processor_)->proc.get_tail_samples(processor_);
}

int32_t Plugin::ParameterCount() const {
  Call call("get_parameter_count");
  return Vtable<v3_edit_controller_cpp>(controller_)->ctrl.get_parameter_count(controller_);
}

// On false `info` is left as it was. The texts are fixed fields of 128 units, the capacity
// FromUtf16 is given.
bool Plugin::Parameter(int32_t index, ParameterInfo* info) const {
  v3_param_info raw{};
  {
    Call call("get_parameter_info");
    if (Vtable<v3_edit_controller_cpp>(controller_)
            ->ctrl.get_parameter_info(controller_, index, &raw) != V3_OK) {
      return false;
    }
  }
  info->id = raw.param_id;
  info->title = FromUtf16(raw.title, 128);
  info->shortTitle = FromUtf16(raw.short_title, 128);
  info->units = FromUtf16(raw.units, 128);
  info->stepCount = raw.step_count;
  info->defaultNormalized = raw.default_normalised_value;
  info->unitId = raw.unit_id;
  info->flags = raw.flags;
  return true;
}

std::string Plugin::ValueText(uint32_t id, double normalized) const {
  v3_str_128 text{};
  Call call("get_parameter_string_for_value");
  if (Vtable<v3_edit_controller_cpp>(controller_)
          ->ctrl.get_parameter_string_for_value(controller_, id, normalized, text) != V3_OK) {
    // A visible text in place of an empty string, so a refusal shows up in a comparison or a
    // printout.
    return "(refused)";
  }
  return FromUtf16(text, 128);
}

double Plugin::ToPlain(uint32_t id, double normalized) const {
  Call call("normalised_parameter_to_plain");
  return Vtable<v3_edit_controller_cpp>(controller_)
      ->ctrl.normalised_parameter_to_plain(controller_, id, normalized);
}

double Plugin::ToNormalized(uint32_t id, double plain) const {
  Call call("plain_parameter_to_normalised");
  return Vtable<v3_edit_controller_cpp>(controller_)
      ->ctrl.plain_parameter_to_normalised(controller_, id, plain);
}

double Plugin::Normalized(uint32_t id) const {
  Call call("get_parameter_normalised");
  return Vtable<v3_edit_controller_cpp>(controller_)
      ->ctrl.get_parameter_normalised(controller_, id);
}

// Tells the controller alone. The processor learns a value through the input changes of Process,
// so a host has to do both, as SetFromHost in the editor driver does.
v3_result Plugin::SetNormalized(uint32_t id, double normalized) const {
  Call call("set_parameter_normalised");
  return Vtable<v3_edit_controller_cpp>(controller_)
      ->ctrl.set_parameter_normalised(controller_, id, normalized);
}

v3_result Plugin::GetState(MemoryStream& stream) const {
  Call call("component get_state");
  return Vtable<v3_component_cpp>(component_)->comp.get_state(component_, stream.stream());
}

v3_result Plugin::SetState(MemoryStream& stream) const {
  Call call("component set_state");
  return Vtable<v3_component_cpp>(component_)->comp.set_state(component_, stream.stream());
}

v3_result Plugin::SetControllerComponentState(MemoryStream& stream) const {
  Call call("controller set_component_state");
  return Vtable<v3_edit_controller_cpp>(controller_)
      ->ctrl.set_component_state(controller_, stream.stream());
}

// --- The editor's frame, run loop and view ---------------------------------------

namespace {
// The steady clock does not jump when the system time is set, which would make timers fire early
// or stall.
int64_t Milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Like the component's count, this has to outlive the View whose destructor sets it.
uint32_t g_lastViewRelease = 0;
}  // namespace

struct PlugFrameCalls {
  static PlugFrame& Of(void* self) { return *static_cast<PlugFrame::Face*>(self)->owner; }
  // The frame and the run loop are two faces of one object: either can be asked for the other, as
  // an editor does when it looks for the run loop through its frame. Each needs its own address,
  // because an interface pointer must point at its own vtable.
  static v3_result V3_API Query(void* self, const v3_tuid iid, void** out) {
    PlugFrame& frame = Of(self);
    void* face = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid)) {
      face = &frame.frame_;
#if !defined(_WIN32)
    } else if (v3_tuid_match(iid, v3_run_loop_iid)) {
      face = &frame.loop_;
#endif
    }
    *out = face;
    if (face == nullptr) {
      return Code(V3_NO_INTERFACE);
    }
    // References through both faces are counted in frame_, so a single number tells whether the
    // editor gave everything back. Ref and Unref do the same, and nothing is freed at zero.
    frame.frame_.references.fetch_add(1);
    return V3_OK;
  }
  static uint32_t V3_API Ref(void* self) {
    return static_cast<uint32_t>(Of(self).frame_.references.fetch_add(1) + 1);
  }
  static uint32_t V3_API Unref(void* self) {
    return static_cast<uint32_t>(std::max(Of(self).frame_.references.fetch_sub(1) - 1, 0));
  }
  // The plug-in asks for a new size; this host agrees at once and calls on_size before it returns.
  // The editor must therefore expect on_size inside its own request.
  static v3_result V3_API ResizeView(void* self, v3_plugin_view** view, v3_view_rect* rect) {
    if (view == nullptr || rect == nullptr) {
      return Code(V3_INVALID_ARG);
    }
    ++Of(self).resizes_;
    Call call("view on_size");
    return Vtable<v3_plugin_view_cpp>(view)->view.on_size(view, rect);
  }
  static v3_result V3_API RegisterHandler(void* self, v3_event_handler** handler, int fd) {
    PlugFrame& frame = Of(self);
    if (handler == nullptr || frame.handlerCount_ >= PlugFrame::MaxHandlers) {
      return Code(V3_INVALID_ARG);
    }
    // The loop keeps the pointer beyond this call, so it takes a reference; UnregisterHandler
    // gives it back.
    Vtable<v3_funknown>(handler)->ref(handler);
    frame.handlers_[frame.handlerCount_++] = {handler, fd};
    return V3_OK;
  }
  static v3_result V3_API UnregisterHandler(void* self, v3_event_handler** handler) {
    PlugFrame& frame = Of(self);
    for (int i = 0; i < frame.handlerCount_; ++i) {
      if (frame.handlers_[i].handler == handler) {
        // The last entry fills the gap, so the table stays dense but its order can change. One
        // call removes one entry: the first that has this handler.
        frame.handlers_[i] = frame.handlers_[--frame.handlerCount_];
        // Comes after the entry is gone, as this may be the last reference and may run the
        // handler's destructor.
        Release(handler);
        return V3_OK;
      }
    }
    return Code(V3_INVALID_ARG);
  }
  static v3_result V3_API RegisterTimer(void* self, v3_timer_handler** handler, uint64_t ms) {
    PlugFrame& frame = Of(self);
    if (handler == nullptr || frame.timerCount_ >= PlugFrame::MaxHandlers) {
      return Code(V3_INVALID_ARG);
    }
    Vtable<v3_funknown>(handler)->ref(handler);
    // The first call is due one whole interval after the registration, not at once.
    frame.timers_[frame.timerCount_++] = {handler, ms, Milliseconds() + static_cast<int64_t>(ms)};
    return V3_OK;
  }
  static v3_result V3_API UnregisterTimer(void* self, v3_timer_handler** handler) {
    PlugFrame& frame = Of(self);
    for (int i = 0; i < frame.timerCount_; ++i) {
      if (frame.timers_[i].handler == handler) {
        frame.timers_[i] = frame.timers_[--frame.timerCount_];
        Release(handler);
        return V3_OK;
      }
    }
    return Code(V3_INVALID_ARG);
  }
  static const void* FrameTable() {
    static const v3_plugin_frame_cpp table = [] {
      v3_plugin_frame_cpp t{};
      t.query_interface = Query;
      t.ref = Ref;
      t.unref = Unref;
      t.frame = {ResizeView};
      return t;
    }();
    return &table;
  }
  // Same three functions as the frame's table, then the loop's own four. Query, Ref and Unref find
  // the shared frame through the owner that both faces have.
  static const void* LoopTable() {
    static const v3_run_loop_cpp table = [] {
      v3_run_loop_cpp t{};
      t.query_interface = Query;
      t.ref = Ref;
      t.unref = Unref;
      t.loop = {RegisterHandler, UnregisterHandler, RegisterTimer, UnregisterTimer};
      return t;
    }();
    return &table;
  }
};

PlugFrame::PlugFrame() {
  frame_.vtable = PlugFrameCalls::FrameTable();
  frame_.owner = this;
  loop_.vtable = PlugFrameCalls::LoopTable();
  loop_.owner = this;
}

// One pass of the event loop, on the caller's thread: ready file descriptors first, then due
// timers. It does not wait for events, so the caller has to call it again and again. On Windows it
// does nothing, since the frame offers no run loop there.
void PlugFrame::Turn() {
#if !defined(_WIN32)
  // A copy: a handler may unregister itself or another while called.
  Handler handlers[MaxHandlers];
  const int count = handlerCount_;
  std::copy_n(handlers_, count, handlers);
  for (int i = 0; i < count; ++i) {
    pollfd ready{handlers[i].fd, POLLIN, 0};
    // A timeout of 0 makes poll look and return, so a quiet descriptor does not hold up the turn.
    if (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      Call call("event handler on_fd_is_set");
      Vtable<v3_event_handler_cpp>(handlers[i].handler)
          ->handler.on_fd_is_set(handlers[i].handler, handlers[i].fd);
    }
  }
  const int64_t now = Milliseconds();
  for (int i = 0; i < timerCount_; ++i) {
    if (now >= timers_[i].due) {
      // The next time counts from now, so a late turn gives one call and no burst to catch up:
      // with an interval of 16 and due at 100, a turn at 150 calls once and sets 166.
      timers_[i].due = now + static_cast<int64_t>(timers_[i].interval);
      // The due time is set and the pointer read before the call, because on_timer may unregister
      // the timer and another entry may then stand in slot `i`.
      v3_timer_handler** timer = timers_[i].handler;
      Call call("timer handler on_timer");
      Vtable<v3_timer_handler_cpp>(timer)->timer.on_timer(timer);
    }
  }
#endif
}

std::unique_ptr<View> View::Create(const Plugin& plugin, PlugFrame& frame, std::string* error,
                                   bool frameFirst) {
  std::unique_ptr<View> view(new View());
  {
    Call call("create_view");
    view->view_ = Vtable<v3_edit_controller_cpp>(plugin.controller())
                      ->ctrl.create_view(plugin.controller(), "editor");
  }
  if (view->view_ == nullptr) {
    *error = "create_view(\"editor\") answered null";
    return nullptr;
  }
  // Hosts differ in whether the frame comes before or after attached. With false the caller has to
  // call SetFrame itself, as the driver's second editor does after attaching.
  if (frameFirst) {
    view->SetFrame(frame);
  }
  return view;
}

// The view gets a plain pointer to the frame, which must stay in place until the destructor sets
// null.
void View::SetFrame(PlugFrame& frame) {
  Call call("view set_frame");
  Vtable<v3_plugin_view_cpp>(view_)->view.set_frame(view_, frame.frame());
}

// The order is that of a host closing an editor: removed, then the frame withdrawn, then the
// release. The editor needs its frame to unregister its timers and handlers, so it must not lose
// it before it is removed.
View::~View() {
  Remove();
  {
    Call call("view set_frame");
    Vtable<v3_plugin_view_cpp>(view_)->view.set_frame(view_, nullptr);
  }
  Call call("view release");
  g_lastViewRelease = Release(view_);
}

uint32_t View::lastRelease() { return g_lastViewRelease; }

bool View::platformSupported() const {
  Call call("view is_platform_type_supported");
  return Vtable<v3_plugin_view_cpp>(view_)->view.is_platform_type_supported(
             view_, V3_VIEW_PLATFORM_TYPE_NATIVE) == V3_TRUE;
}

// `parent` is the native window handle as a number. Only success is remembered, so a view that
// refused is not sent a removed without an attached.
v3_result View::Attach(uintptr_t parent) {
  Call call("view attached");
  const v3_result result = Vtable<v3_plugin_view_cpp>(view_)->view.attached(
      view_, reinterpret_cast<void*>(parent), V3_VIEW_PLATFORM_TYPE_NATIVE);
  attached_ = result == V3_OK;
  return result;
}

// May be called more than once: the flag lets just the first call through to the plug-in, and the
// destructor calls it too.
void View::Remove() {
  if (attached_) {
    Call call("view removed");
    Vtable<v3_plugin_view_cpp>(view_)->view.removed(view_);
    attached_ = false;
  }
}

// The rectangle need not start at 0, so the size is taken from the differences of its edges.
bool View::Size(int32_t* width, int32_t* height) const {
  v3_view_rect rect{};
  Call call("view get_size");
  if (Vtable<v3_plugin_view_cpp>(view_)->view.get_size(view_, &rect) != V3_OK) {
    return false;
  }
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return true;
}

v3_result View::CanResize() const {
  Call call("view can_resize");
  return Vtable<v3_plugin_view_cpp>(view_)->view.can_resize(view_);
}

// Proposes a size as a host does while the user drags. The view may correct the rectangle, and
// on_size gets the corrected one. `width` and `height` return what the view settled on, even if
// on_size then fails; if the constraint check fails they stay as they were.
v3_result View::Resize(int32_t* width, int32_t* height) const {
  v3_view_rect rect{0, 0, *width, *height};
  Call call("view check_size_constraint");
  v3_result result = Vtable<v3_plugin_view_cpp>(view_)->view.check_size_constraint(view_, &rect);
  if (result != V3_OK) {
    return result;
  }
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  Call inner("view on_size");
  return Vtable<v3_plugin_view_cpp>(view_)->view.on_size(view_, &rect);
}

// Content scaling is an optional interface, queried anew for each call. A view without it answers
// V3_NO_INTERFACE, which the driver accepts for a scale of 1.
v3_result View::SetContentScale(float factor) const {
  void* scaling = nullptr;
  {
    Call call("view query_interface");
    if (Query(view_, v3_plugin_view_content_scale_iid, &scaling) != V3_OK || scaling == nullptr) {
      return Code(V3_NO_INTERFACE);
    }
  }
  Call call("view set_content_scale_factor");
  const v3_result result =
      Vtable<v3_plugin_view_content_scale_cpp>(scaling)->scale.set_content_scale_factor(scaling,
                                                                                        factor);
  // Gives back the reference from the query; without this the view's last release would not reach
  // 0.
  Release(scaling);
  return result;
}

}  // namespace Vst3Host
