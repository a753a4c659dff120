// Every export of the public kernel header called with bad arguments, one
// table row per export and bad argument: null pointers, zero, -1, INT_MIN,
// INT_MAX, closed, never-opened and wrong-kind handles, negative and huge
// counts and sizes, texts that are not valid UTF-8, a text without its
// terminator where a length is given, and names too long to store.
//
// Each row describes its export by one letter per argument (see struct Arg): the
// letter gives the argument's good value and its bad forms, and a row is
// the call with one argument made bad and all others good. A call must come
// back (no crash, no sanitizer report, no hang past 5 s); a call that
// answers with a failure leaves a message; an invalid handle or a negative
// count is refused. The rows run in forked children of a kernel with the
// volume DOCS, a write transaction and an open table: a few exports share
// a child, an export whose accepted bad call could change what later ones
// see has one of its own, and a row that crashes or hangs is reported and
// the next child goes on after it, so one fault hides nothing.
// The test also checks that the table names every export of the header.
// Uses the public header only.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

// What a bad argument must get: a refusal (a negative answer; for the
// pointer exports a null one), or any answer at all as long as the call
// comes back and a failure has its message.
enum class Want { kRefused, kComesBack, kAnswers };

// One way to spoil an argument. The name is more than a label: it ends up in the row's call text,
// and Values compares it to decide which bad text or number to make, so a renamed form must be
// renamed there too.
struct Bad {
  const char* name;
  Want want;
};

// The argument letters. Handles: T table, V volume, S session, C directory
// cursor. Message buffer: m (null stands for the default buffer, no bad
// form), M (the header asks for one; a null one must still not crash).
// Pointers: o an output or input array (null), O one that may be null, _
// always null, c a callback (null), A an array of texts ("1", or the value
// given), g a null-ended array of one text. Texts: a path, k plain text, f
// field name, i index name, t table name, v volume name, w selection, e a
// text whose length follows as l, u a name to be stored. Numbers: n a count
// (negative refused), r a room of results (negative refused, INT_MAX may be
// answered), N a count whose non-positive values mean something, z a
// buffer size, l a text length, x a number or position, a digit a plain
// value. "k=apple" gives a letter its good value.
struct Arg {
  // The letter alone does not fix the value; the C++ type of the parameter decides as well, so 'o'
  // can become a text buffer, an array of numbers or an array of pointers.
  char letter;
  std::string value;
  // Tells "k=", whose good value is the text given after the sign, from a bare "k", which takes
  // the letter's default.
  bool has_value;
};

// A form is referred to by its position in the returned list. For handles and cursors that
// position also indexes a parallel array of values in Values, so the order here and there must
// stay the same. The number of forms is the number of rows the argument adds.
std::vector<Bad> bad_forms(char letter) {
  switch (letter) {
    case 'T':
    case 'V':
    case 'S':
      return {{"zero", Want::kRefused},   {"-1", Want::kRefused},     {"INT_MIN", Want::kRefused},
              {"INT_MAX", Want::kRefused}, {"closed", Want::kRefused}, {"never opened", Want::kRefused},
              {"of the wrong kind", Want::kRefused}};
    // Three forms, matching the three entries Values holds for a long argument.
    case 'C':
      return {{"zero", Want::kRefused}, {"closed", Want::kRefused}, {"never opened", Want::kRefused}};
    case 'M':
    case 'o':
    case 'O':
    case 'c':
    case 'A':
    case 'g':
      // These letters share one form, and 'o' and 'O' are treated alike in the code. The
      // difference between them only tells the reader whether the header allows the null.
      return {{"null", Want::kComesBack}};
    case 'a':
    case 'k':
    case 'f':
    case 'i':
    case 't':
    case 'v':
    case 'w':
      return {{"null", Want::kComesBack}, {"not UTF-8", Want::kComesBack}};
    case 'e':
      // The form without a terminator is given to this letter alone, because only here does a
      // length argument tell the export where the text ends.
      return {{"null", Want::kComesBack}, {"not UTF-8", Want::kComesBack}, {"without its terminator", Want::kComesBack}};
    case 'u':
      // A null name may be answered in either way, but a name that cannot be stored as valid text,
      // or that is too long, has to be refused.
      return {{"null", Want::kComesBack}, {"not UTF-8", Want::kRefused}, {"of 1 MB", Want::kRefused}};
    case 'n':
    case 'z':
    case 'l':
      return {{"-1", Want::kRefused}, {"INT_MIN", Want::kRefused}};
    case 'r':
      // The huge value is a room the caller claims to have, not an amount of work, so an answer is
      // accepted as well as a refusal.
      return {{"-1", Want::kRefused}, {"INT_MIN", Want::kRefused}, {"INT_MAX", Want::kComesBack}};
    case 'N':
    case 'x':
      return {{"-1", Want::kComesBack}, {"INT_MIN", Want::kComesBack}, {"INT_MAX", Want::kComesBack}};
    default:
      // The letters 'm', '_', the digits and the '?' of an empty item end here. They add no rows
      // and only supply a value to rows that spoil another argument.
      return {};
  }
}

// The handles and texts the good and bad values are made from.
struct Handles {
  // Good handles, open during the whole test; rows use them wherever the handle is not the spoiled
  // argument.
  int table, volume, session;
  // Numbers the kernel did issue and has taken back, one for each kind.
  int closed_table, closed_volume, closed_session;
  // Directory cursors are long while the other handles are int, and that type difference is what
  // sends them to their own branch in Values.
  long cursor, closed_cursor;
  std::string folder;
};

// The storage of one row's arguments, given back after the row. Blocks are
// cut from one region made before the children are forked, so a child
// touches the same few pages row after row; only a text that must end
// exactly at its last byte gets a heap block of its own, for the sanitizer
// to catch a read past it.
class Arena {
 public:
  // The first call maps the region and later calls return the same address. The test makes that
  // first call before it forks, so each child inherits the mapping; being private, its pages are
  // copied when a child writes to them.
  static char* region() {
    static char* r = (char*)mmap(nullptr, kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return r;
  }
  // Hands out zeroed room for n bytes, rounded up to a multiple of 16 so that a block can hold
  // pointers or doubles: 5 becomes 16, 16 stays 16 and 17 becomes 32. The block is valid until
  // clear.
  char* bytes(size_t n) {
    n = (n + 15) & ~(size_t)15;
    // When the region is used up the request goes to the heap, so a row with many arguments still
    // gets its room, zeroed in the same way.
    if (used_ + n > kRegion) return exact(n);
    char* p = region() + used_;
    used_ += n;
    // Needed because clear only resets the offset: the bytes of the previous row are still there,
    // and texts rely on zeros for their terminator.
    memset(p, 0, n);
    return p;
  }
  // A heap block of exactly n zero bytes. There is no rounding, so the first byte past it lies
  // outside the allocation. The arena owns it until clear.
  char* exact(size_t n) {
    heap_.emplace_back(new char[n]());
    return heap_.back().get();
  }
  // Copies the characters without a terminator and lets the extra zero byte of the block serve as
  // one. Texts from 524288 bytes upwards, such as the one of 1 MB, get a heap block and do not eat
  // into the region.
  char* text(const std::string& s) {
    char* p = s.size() >= (1 << 19) ? exact(s.size() + 1) : bytes(s.size() + 1);
    memcpy(p, s.data(), s.size());
    return p;
  }
  // An array of texts, each in a block room enough for the key and keyword
  // texts the kernel writes into a caller's array.
  char** texts(const std::string& value, bool null_ended) {
    // One pointer more than there are texts. The ninth stays null from the zeroed block, so the
    // array has an end even when null_ended is false.
    char** a = (char**)bytes(sizeof(char*) * (kTexts + 1));
    for (int i = 0; i < kTexts; ++i) {
      // The value must be shorter than kTextRoom: the copy below has no check, and the zeros left
      // after it end the text.
      a[i] = bytes(kTextRoom);
      memcpy(a[i], value.data(), value.size());
    }
    // Leaves a single text followed by null, the form an argument vector needs.
    if (null_ended) a[1] = nullptr;
    return a;
  }
  // Ends the life of every pointer made for the row. It has to run after the row's call has
  // returned and before the next row builds its arguments.
  void clear() {
    used_ = 0;
    heap_.clear();
  }

  // Upper limit for any count that goes with such an array: the good counts used in the table are
  // well below 8.
  static constexpr int kTexts = 8;
  static constexpr int kTextRoom = 4608;
  // 16384 bytes, which is 4096 ints or, with 8-byte pointers, 2048 pointers. An output or input
  // array gets this size whatever its element type.
  static constexpr int kBlock = 1 << 14;
  // 8388608 bytes for one row's arguments together; a row with twenty blocks of kBlock takes
  // 327680 of them.
  static constexpr size_t kRegion = 8 << 20;

 private:
  size_t used_ = 0;
  std::vector<std::unique_ptr<char[]>> heap_;
};

// One shared output text for every char* result: the dumps may write 2 MB.
char* big_text() {
  // Allocated once and kept for the life of the process. Two char outputs of one call receive the
  // same address, and later rows find what earlier ones wrote, so the contents mean nothing and
  // are not compared.
  static char* t = new char[2 * TS_VOLUME_DUMP_TEXT_MAX]();
  return t;
}
FILE* null_stream() {
  // Opened on first use and kept open; it stands in as the good value for a FILE* argument.
  static FILE* f = fopen("/dev/null", "w");
  return f;
}
// The good values for callback arguments. Which of the two is used depends on the parameter's
// type, not on the letter.
void ignore_terms(_term_data*, int, void*) {}
int answer_nothing(char*, void*, void*) { return 0; }

// Turns a letter and a parameter type into an actual argument. It keeps a reference to the handles
// and bare pointers to the message buffer and arena, so all three must outlive it; in run_child
// they are the child's own copies or locals.
class Values {
 public:
  Values(const Handles& h, char* msg, Arena* arena) : h_(h), msg_(msg), arena_(arena) {}

  // The argument for letter a: good when bad is negative, else its bad
  // form number bad.
  template <class T>
  T make(const Arg& a, int bad) {
    // The branches below are chosen at compile time from T, the export's own parameter type. The
    // order matters for pointers: functions, char texts, arrays of texts and FILE come before the
    // general array branch, which would otherwise take them.
    const char l = a.letter;
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned> || std::is_same_v<T, size_t> ||
                  std::is_same_v<T, long long>) {
      // The cast carries a negative form into an unsigned parameter as a huge value: -1 becomes
      // 4294967295 for a 32-bit unsigned.
      return (T)number(a, bad);
    } else if constexpr (std::is_same_v<T, long>) {
      // A long is taken to be a directory cursor whatever the letter says, so a long parameter
      // must be given 'C'. The array below follows the order zero, closed, never opened in
      // bad_forms.
      if (bad < 0) return h_.cursor;
      const long forms[] = {0, h_.closed_cursor, 0x7FFF0000L | 5};
      return forms[bad];
    } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
      // The only bad form of a callback is null, so any bad index gives it.
      if (bad >= 0 || l == '_') return nullptr;
      if constexpr (std::is_same_v<T, term_callback>)
        return ignore_terms;
      else
        return answer_nothing;
    } else if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
      // The form is looked up only when bad is not negative, since -1 is no index. Null is settled
      // before the message letters, so the null form of 'M' really passes a null buffer.
      if (l == '_' || (bad >= 0 && bad_forms(l)[bad].name == std::string("null"))) return nullptr;
      // Both letters get the buffer that run_child clears before the row and copies to the slot
      // after it.
      if (l == 'm' || l == 'M') return msg_;
      if (l == 'o' || l == 'O') return big_text();
      // The text is a writable copy in the arena, so an export that takes a plain char* may change
      // it in place without touching a literal.
      if (bad < 0) return arena_->text(good_text(a));
      const std::string form = bad_forms(l)[bad].name;
      // The explicit length 4 covers T, C3, "(" and FF. C3 is not followed by a continuation byte,
      // and FF does not occur in UTF-8 at all.
      if (form == "not UTF-8") return arena_->text(std::string("T\xC3(\xFF", 4));
      if (form == "of 1 MB") return arena_->text(std::string(1 << 20, 'n'));
      // Without its terminator: exactly the bytes the length names.
      std::string s = good_text(a);
      // For "apple" this is a block of five bytes, the same number the letter 'l' gives as its
      // good length. Reading a sixth byte to look for the end leaves the block.
      char* p = arena_->exact(s.size());
      memcpy(p, s.data(), s.size());
      return p;
    } else if constexpr (std::is_pointer_v<T> && std::is_pointer_v<std::remove_pointer_t<T>> &&
                         std::is_same_v<std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<
                                            std::remove_pointer_t<T>>>>,
                                        char>) {
      // Any bad form of an array of texts is null. The letter 'o' also arrives here when the
      // parameter is a char**, as for exports that hand back a name.
      if (l == '_' || bad >= 0) return nullptr;
      // Without a value each text is "1", so a length array filled with ones describes it
      // correctly. Only 'g' cuts the array after its first text.
      return (T)arena_->texts(a.has_value ? a.value : "1", l == 'g');
    } else if constexpr (std::is_same_v<T, FILE*>) {
      return bad >= 0 ? nullptr : null_stream();
    } else {
      // A parameter type that none of the branches covers stops the build here, so a new export
      // cannot get a meaningless value unnoticed.
      static_assert(std::is_pointer_v<T>, "an argument type the table cannot make");
      if (l == '_' || bad >= 0) return nullptr;
      // Counts, numbers and opaque data all get this zeroed block, used as input or output
      // according to the export.
      char* block = arena_->bytes(Arena::kBlock);
      if constexpr (std::is_pointer_v<std::remove_pointer_t<T>>) {
        // An array of pointers to arrays: every entry the same zero block.
        char* inner = arena_->bytes(Arena::kBlock);
        // An export that follows an entry before setting it finds readable zeros instead of a null
        // pointer. With 8-byte pointers the loop fills 2048 entries.
        for (size_t i = 0; i < Arena::kBlock / sizeof(void*); ++i) ((char**)block)[i] = inner;
      } else if constexpr (std::is_same_v<T, int*>) {
        // Ones instead of zeros: used as lengths they fit the default texts "1". Arrays of other
        // number types stay zero.
        for (size_t i = 0; i < Arena::kBlock / sizeof(int); ++i) ((int*)block)[i] = 1;
      }
      return (T)block;
    }
  }

 private:
  // Works in long long so that a good value such as 4000000000, meant for an unsigned parameter,
  // is not cut to the range of int on the way.
  long long number(const Arg& a, int bad) {
    const char l = a.letter;
    if (bad < 0) {
      // A value written in the table wins over the letter's default, so "x=-1" passes -1 as the
      // good argument.
      if (a.has_value) return atoll(a.value.c_str());
      switch (l) {
        case 'T': return h_.table;
        case 'V': return h_.volume;
        case 'S': return h_.session;
        case 'n':
        case 'N':
        case 'r': return 1;
        case 'z': return 4096;
        // The length of "apple", the default of good_text. If a text letter is given another
        // value, its length letter needs one too.
        case 'l': return 5;
        // A digit stands for itself, '1' for 1, and the remaining number letters start from 0.
        default: return l >= '0' && l <= '9' ? l - '0' : 0;
      }
    }
    if (l == 'T' || l == 'V' || l == 'S') {
      // The closed handle is one of the kind the letter asks for, so the export sees a number that
      // once belonged to the right kind.
      const int closed = l == 'T' ? h_.closed_table : l == 'V' ? h_.closed_volume : h_.closed_session;
      // A handle that is open at this moment but belongs to another kind: a table gets the volume,
      // while a volume gets the table and a session the volume.
      const int wrong = l == 'T' ? h_.volume : l == 'V' ? h_.table : h_.volume;
      // Must list the values in the order of the handle forms in bad_forms, since bad indexes
      // both.
      const int forms[] = {0, -1, INT_MIN, INT_MAX, closed, 0x3FFF0007, wrong};
      return forms[bad];
    }
    const std::string form = bad_forms(l)[bad].name;
    // Whatever is neither "-1" nor "INT_MIN" becomes INT_MAX, so a new form name for a number
    // letter needs its own case here.
    return form == "-1" ? -1 : form == "INT_MIN" ? INT_MIN : INT_MAX;
  }
  // Default texts name things the fixture has: the volume DOCS, the table T, the field title and
  // its index. A row with a bad argument elsewhere therefore gets past the lookup of these names.
  std::string good_text(const Arg& a) const {
    if (a.has_value) return a.value;
    switch (a.letter) {
      case 'a': return h_.folder;
      case 'f': return "title";
      case 'i': return "ix_title";
      case 't': return "T";
      // Differs from the table's name T, because this letter names something that is still to be
      // created.
      case 'u': return "U";
      case 'v': return "DOCS";
      case 'w': return "title = 'apple'";
      default: return "apple";
    }
  }

  // A reference, not a copy, so the handles are read when the row runs.
  const Handles& h_;
  char* msg_;
  Arena* arena_;
};

// How an export answers: through its message buffer, by an int alone, by a
// pointer alone, or not at all.
enum class Answer { kMessage, kInt, kPointer, kNone };

struct Row {
  // Built as in "ts_table_close, argument 2 closed". silence_documented compares the beginning of
  // this text, so its wording is part of the logic.
  std::string call;  // "export, argument n form"
  Want want;
  Answer answer;
  // False where a refusal may come without a text; it switches off only the message check and
  // leaves the check of the answer itself in place.
  bool message_is_ours;
  // Takes the Values of the child that runs it, so the arguments are made there and no pointer is
  // prepared in the parent.
  std::function<int(Values&)> run;
};

// Refusals the header gives without a text: a zero directory cursor, a
// name of no index or field where the header says the text stays empty,
// and an absent keyword.
bool silence_documented(const std::string& call) {
  // Entries are compared as beginnings of the call text. One that stops after the argument number
  // covers all forms of that argument, while "argument 2 zero" covers that single form. Beware of
  // short numbers: "argument 1" would also match argument 10 and above.
  static const char* const calls[] = {
      "ts_dir_read_curr_entry, argument 2 zero",     "ts_dir_close, argument 2 zero",
      "ts_table_get_index_field_schema, argument 3", "ts2_table_load_page_rank_field, argument 3",
      "ts_table_get_record_set_size, argument 4",    "ts_table_get_record_set_size, argument 5",
      "ts_table_get_record_set_size, argument 6"};
  for (const char* c : calls)
    if (call.rfind(c, 0) == 0) return true;
  return false;
}

// Splits "m|T|A=title|n" into four arguments, the third with the value "title". Everything after
// the sign up to the next bar is the value, so a value cannot contain a bar. The letters must not
// be empty, because back() below needs a character.
std::vector<Arg> parse(const char* letters) {
  std::vector<Arg> args;
  std::stringstream s(letters);
  std::string item;
  while (std::getline(s, item, '|')) {
    // An empty item still becomes an argument, marked '?', so that the count stays right; it has
    // no bad forms.
    Arg a{item.empty() ? '?' : item[0], "", false};
    if (item.size() > 1 && item[1] == '=') a.value = item.substr(2), a.has_value = true;
    args.push_back(a);
  }
  // getline gives no final empty item after a trailing bar, so it is added here and the comparison
  // with the number of parameters stays honest.
  if (std::string(letters).back() == '|') args.push_back({'?', "", false});
  return args;
}

// Builds the rows of every export.
class Table {
 public:
  // One per export, and whether it must run in a child of its own: its
  // bad calls, if accepted, could change what the next exports see.
  std::vector<std::vector<Row>> groups;
  // Runs parallel to groups, entry by entry, so a method that adds to one must add to the other.
  std::vector<bool> alone;
  // Compared with the header's exports; it also holds names that have no rows.
  std::set<std::string> names;
  // Collected while the table is built and reported by the test, since a wrong letter count is a
  // mistake in the table and not an answer of the kernel.
  std::vector<std::string> faults;  // rows the table itself gets wrong

  // Deduces the result and parameter types from the function pointer. The rows are then made from
  // the letters, one for each bad form of each argument: "m|T|o" gives 0 + 7 + 1 = 8 rows.
  template <class R, class... A>
  void add(const char* name, R (*fn)(A...), const char* letters) {
    // Entered before the letters are checked, so a row with a wrong count is reported once as a
    // fault and not again as an export the table lacks.
    names.insert(name);
    std::vector<Arg> args = parse(letters);
    // call below reads one Arg per parameter by index, so a shorter list would be read past its
    // end. The early return leaves groups and alone both untouched.
    if (args.size() != sizeof...(A)) {
      faults.push_back(std::string(name) + ": " + std::to_string(args.size()) + " letters for " +
                       std::to_string(sizeof...(A)) + " arguments");
      return;
    }
    // An int result counts as having a message only when the first letter is a message letter.
    // Since args[0] is read, an export without parameters cannot be added here.
    Answer answer = std::is_void_v<R>      ? Answer::kNone
                    : std::is_pointer_v<R> ? Answer::kPointer
                    : (args[0].letter == 'm' || args[0].letter == 'M') ? Answer::kMessage
                                                                        : Answer::kInt;
    std::vector<Row> rows;
    for (size_t i = 0; i < args.size(); ++i) {
      std::vector<Bad> forms = bad_forms(args[i].letter);
      for (size_t f = 0; f < forms.size(); ++f) {
        Row row;
        row.call = std::string(name) + ", argument " + std::to_string(i + 1) + " " + forms[f].name;
        row.want = forms[f].want;
        row.answer = answer;
        // If the spoiled argument is the message buffer itself, there is no place where a message
        // could be found, so its absence is not held against the export.
        row.message_is_ours = !(i == 0 && args[0].letter == 'M') && !silence_documented(row.call);
        // Everything is captured by copy, because the row is run long after add has returned.
        row.run = [fn, args, i, f](Values& v) {
          return call(fn, args, (int)i, (int)f, v, std::index_sequence_for<A...>{});
        };
        rows.push_back(std::move(row));
      }
    }
    groups.push_back(std::move(rows));
    // Pushed together with the group above, which keeps the two vectors in step.
    alone.push_back(runs_alone(name));
  }
  // For rows that were written by hand. Such a group always gets a child to itself, so it may
  // change process-wide state.
  void add_custom(const char* name, std::vector<Row> rows) {
    names.insert(name);
    groups.push_back(std::move(rows));
    alone.push_back(true);
  }

 private:
  static bool runs_alone(const std::string& name) {
    static const std::set<std::string> exports = {
        "ts_sys_initialize",      "ts_sys_configure_rlimit", "ts_sys_decay_all_handles",  "ts_sys_reclaim_working_memory",
        "ts_sys_swap_volume",     "ts_session_disconnect",   "ts_sys_conf_initialize",    "ts_sys_conf_reconfigure",
        "ts_sys_create_volume",   "ts_volume_replace_disk_files", "ts_volume_close",      "ts_table_close",
        "ts_table_set_volume_handle", "ts_volume_attach_hot_buffer", "ts_volume_put_patch_for_incremental_copy", "ts_attach_hot_buffer", "ts_set_thread_context",
        "ts_mod_reload_coined_word_dic", "ts_mod_reload_stop_word_dic", "ts_mod_reload_synonym_dic",
        "ts_mod_reload_word_weight_dic", "ts_sys_conf_attach_schedule", "ts2_register_daemon_module_func"};
    // Besides the listed names, parts of a name decide: "undelete" is caught by "delete", and
    // ts_sys_update_file_sequence by "update". An export that changes shared state under another
    // name has to be listed above.
    return exports.count(name) || name.find("delete") != std::string::npos ||
           name.find("update") != std::string::npos || name.find("destroy") != std::string::npos ||
           name.find("truncate") != std::string::npos;
  }
  // Makes all arguments in order, with the bad form at index bad_arg and -1, meaning good,
  // everywhere else, and then calls the export once. The result is brought down to an int that is
  // negative for a refusal.
  template <class R, class... A, size_t... I>
  static int call(R (*fn)(A...), const std::vector<Arg>& args, int bad_arg, int bad_form, Values& v,
                  std::index_sequence<I...>) {
    // Braces: the arguments are made in order.
    std::tuple<A...> values{v.make<A>(args[I], (int)I == bad_arg ? bad_form : -1)...};
    if constexpr (std::is_void_v<R>) {
      // There is no answer to judge, so 0 is returned, and such a row only shows that the call
      // came back.
      std::apply(fn, values);
      return 0;
    } else if constexpr (std::is_pointer_v<R>) {
      // A null pointer is the refusal of an export that returns a pointer, so it is turned into -1
      // and can be judged like an int.
      return std::apply(fn, values) ? 0 : -1;
    } else {
      return (int)std::apply(fn, values);
    }
  }
};

// Declared ahead because the long list stands at the end, while the test that fills the table
// comes before it.
void build(Table& t);

// The outcome of one row in its child, in memory shared with the parent.
struct Slot {
  // Written by the child in the order 1, result, message, 2. A slot left at 1 marks the row during
  // which the child died.
  int state;  // 0 not run, 1 running, 2 done
  int result;
  // Holds less than the child's buffer of 1024 bytes; longer messages are cut to 255 characters
  // and a terminator.
  char msg[256];
};

// Holds the handles that rows use and runs rows in forked children, each starting from the kernel
// state SetUp left. Results come back through slots in shared memory.
class EveryExport : public OpenTable {
 protected:
  EveryExport() : OpenTable({{"id", "STRING PRIMARY"}, {"title", "STRING VERBATIM"}}, "T") {}
  void SetUp() override {
    OpenTable::SetUp();
    // Stops here if the base fixture failed, since the handles copied below would not be usable.
    if (HasFatalFailure()) return;
    storeIndexedApple();
    if (HasFatalFailure()) return;
    // Handles that were valid and are closed now.
    h_.table = table_, h_.volume = volume_, h_.session = session_, h_.folder = dir_;
    int fields = 0;
    // table_ stays open; the extra handle is closed at once, so its number is known to the test
    // but no longer names an open table.
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &h_.closed_table, &fields), 0) << msg_;
    ASSERT_EQ(ts_table_close(msg_, h_.closed_table), 0) << msg_;
    // A second handle on the fixture's volume, opened and closed without touching volume_, in
    // which the write transaction is open.
    ASSERT_EQ(ts_volume_open(msg_, session_, volume_name_, 0, &h_.closed_volume), 0) << msg_;
    ASSERT_EQ(ts_volume_close(msg_, h_.closed_volume), 0) << msg_;
    // A session of its own is connected for this, because the volume and table used by the rows
    // depend on session_.
    ASSERT_EQ(ts_session_connect(msg_, &h_.closed_session), 0) << msg_;
    ASSERT_EQ(ts_session_disconnect(msg_, h_.closed_session), 0) << msg_;
    ASSERT_EQ(ts_dir_open(msg_, volume_, &h_.closed_cursor), 0) << msg_;
    ASSERT_EQ(ts_dir_close(msg_, h_.closed_cursor), 0) << msg_;
    // Opened only after the first cursor has been closed, and left open as the good value for the
    // cursor letter. The test closes it at its end.
    ASSERT_EQ(ts_dir_open(msg_, volume_, &h_.cursor), 0) << msg_;
  }

  // Any nonzero status would do: run_child then looks for a running row, finds none and returns
  // rows.size(), and the caller reports the rows whose state is not 2.
  static constexpr int kChildCannotStart = 3;

  // Runs rows[first..] in a child until the end or a crash; the index of
  // the row that crashed or hung, or rows.size().
  size_t run_child(const std::vector<Row>& rows, size_t first, Slot* slots, bool* hung) {
    // Keeps output that is still buffered from being written by both processes.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // A bad text names a relative file (the trace, a volume): it lands in
      // the fixture's folder, which goes with the test, not in the build.
      if (chdir(h_.folder.c_str()) != 0) _exit(kChildCannotStart);
      // Its bookkeeping is new in each child, while the region behind it was mapped by the parent
      // and inherited.
      Arena arena;
      char msg[1024];
      Values values(h_, msg, &arena);
      for (size_t r = first; r < rows.size(); ++r) {
        // Clearing the first byte is enough, because a message counts as present when its first
        // byte is not zero.
        snprintf(msg, sizeof msg, "%s", "");
        // Set before the call, in shared memory, so that the parent can tell which row was running
        // if the child never gets any further.
        slots[r].state = 1;
        // Each row has five seconds of its own; the alarm is cancelled after the call so that a
        // slow row does not use up the time of the next.
        alarm(5);
        slots[r].result = rows[r].run(values);
        alarm(0);
        // Copies one byte less than the slot holds, whether or not the message ends earlier, and
        // the next line adds the terminator.
        memcpy(slots[r].msg, msg, sizeof slots[r].msg - 1);
        slots[r].msg[sizeof slots[r].msg - 1] = 0;
        // Set last: a slot in state 2 has its result and message complete, and only such slots are
        // judged.
        slots[r].state = 2;
        // The slot holds copies, so the row's arguments can be given back now.
        arena.clear();
      }
      // Exit status 0 is the sign that all rows from first onwards were run. Handlers and
      // destructors copied from the parent are skipped.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *hung = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    // A normal end needs no search through the slots. A signal or any other status, such as that
    // of a sanitizer's report, goes on to the loop below.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return rows.size();
    // Starts at first, because an earlier row that crashed keeps its state 1 and would be found
    // again.
    for (size_t r = first; r < rows.size(); ++r)
      if (slots[r].state == 1) return r;
    return rows.size();  // died after its rows: reported by the caller
  }

  Handles h_;
};

// Builds the rows, compares the table with the header, groups the rows into batches, runs each
// batch in as many children as it takes and then judges the slots. Failures are added without
// stopping, so one run shows all of them.
TEST_F(EveryExport, BadArgumentsAreRefusedWithAMessageAndNeverCrash) {
  Table table;
  build(table);
  // Letter counts that do not fit a signature are reported first; such an export has a name in the
  // table but no rows.
  for (const std::string& f : table.faults) ADD_FAILURE() << f;

  // Every export of the header is in the table.
  std::ifstream in(std::string(TQV_SOURCE_DIR) + "/src-ts/hwzl.h");
  std::stringstream header;
  header << in.rdbuf();
  std::string text = header.str();
  int exports = 0;
  // Takes each "TS_EXPORT " with its blank and goes on to the next opening parenthesis. From there
  // it walks back over blanks and then over the characters of the name: "TS_EXPORT int
  // ts_table_close(" gives ts_table_close. Overloads are found one by one and match the same
  // entry.
  for (size_t at = text.find("TS_EXPORT "); at != std::string::npos; at = text.find("TS_EXPORT ", at + 1)) {
    size_t paren = text.find('(', at);
    size_t end = paren;
    while (end > at && text[end - 1] == ' ') --end;
    size_t begin = end;
    while (begin > at && (isalnum((unsigned char)text[begin - 1]) || text[begin - 1] == '_')) --begin;
    std::string name = text.substr(begin, end - begin);
    EXPECT_TRUE(table.names.count(name)) << name << " is not in the table";
    ++exports;
  }
  // Without a lower bound, a header that could not be read would give an empty text, no names to
  // check and a test that passes.
  EXPECT_GT(exports, 250);

  // Exports share a child, a few at a time, unless they must run alone.
  constexpr int kExportsPerChild = 24;
  std::vector<std::vector<Row>> batches;
  // Starts at the limit so that the first group opens a batch; batches.back() below needs one to
  // exist.
  int in_batch = kExportsPerChild;
  for (size_t g = 0; g < table.groups.size(); ++g) {
    // A new batch begins before a group that must run alone, or when 24 exports are already in the
    // current one.
    if (table.alone[g] || in_batch >= kExportsPerChild) batches.emplace_back(), in_batch = 0;
    for (const Row& r : table.groups[g]) batches.back().push_back(r);
    // After a lone group the counter jumps to the limit, which makes the next group open a new
    // batch and not join it.
    in_batch = table.alone[g] ? kExportsPerChild : in_batch + 1;
  }
  size_t most = 0, total = 0;
  // The largest batch decides the size of the slot array, which is then used again for each batch.
  for (const auto& b : batches) most = std::max(most, b.size()), total += b.size();
  big_text();  // made before the children, as the arena's region
  Arena::region();
  // Shared between the processes, so what a child has written stays readable after it has crashed.
  Slot* slots = (Slot*)mmap(nullptr, sizeof(Slot) * most, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(slots, MAP_FAILED);
  int failures = 0;
  for (const auto& rows : batches) {
    // Puts the slots back to "not run" for the new batch. This is done once per batch and not once
    // per child, so the results gathered before a crash are kept.
    memset(slots, 0, sizeof(Slot) * rows.size());
    // If row 4 of ten crashes, the first child has filled slots 0 to 3, run_child returns 4 and a
    // second child goes on at row 5. That child is forked from the parent again and sees nothing
    // of what rows 0 to 4 did.
    for (size_t first = 0; first < rows.size();) {
      bool hung = false;
      size_t stop = run_child(rows, first, slots, &hung);
      if (stop == rows.size()) {
        // Reaching the end without a running row can also mean that the child never started or
        // died between rows; slots not in state 2 show this.
        for (size_t r = first; r < rows.size(); ++r)
          if (slots[r].state != 2) ADD_FAILURE() << rows[r].call << ": the child died after its rows";
        break;
      }
      // The slot of this row stays at state 1, so the judging loop below passes over it and the
      // row is counted once.
      ADD_FAILURE() << rows[stop].call << ": " << (hung ? "hung" : "crashed");
      ++failures;
      first = stop + 1;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      const Row& row = rows[r];
      const Slot& s = slots[r];
      // Only completed rows have an answer to judge.
      if (s.state != 2) continue;
      // Used by the hand-written workspace row, whose lambda gives -1 when the kernel does not
      // answer as before.
      if (row.want == Want::kAnswers && s.result < 0) {
        ADD_FAILURE() << row.call << ": the kernel no longer answers (" << s.msg << ")";
        ++failures;
      }
      // Exports without a result are left out, since their row always carries 0 and would look
      // accepted.
      if (row.want == Want::kRefused && s.result >= 0 && row.answer != Answer::kNone) {
        ADD_FAILURE() << row.call << ": accepted (" << s.result << ")";
        ++failures;
      }
      // Applies whatever the row wants: a call that may answer in either way must still explain a
      // negative answer. Exports that answer by an int or pointer alone are not asked for a text.
      if (row.answer == Answer::kMessage && row.message_is_ours && s.result < 0 && !s.msg[0]) {
        ADD_FAILURE() << row.call << ": refused without a message (" << s.result << ")";
        ++failures;
      }
    }
  }
  munmap(slots, sizeof(Slot) * most);
  // A floor for the number of rows, so that a change to the letters or forms cannot quietly empty
  // the test.
  EXPECT_GT(total, 1000u);
  EXPECT_EQ(failures, 0) << "of " << total << " calls";
  // The parent's kernel saw none of it: the table is still open and whole.
  int count = 0;
  EXPECT_EQ(ts_table_get_record_count(msg_, table_, &count), 0) << msg_;
  EXPECT_EQ(count, 1);
  // The open cursor was made in SetUp, and it is closed here before the fixture takes down the
  // volume it reads.
  ts_dir_close(msg_, h_.cursor);
}

// Exports a row cannot describe by letters: the printf-like ones and the
// workspace.
std::vector<Row> custom_rows(const char* name, std::vector<std::pair<std::string, std::function<int()>>> calls,
                             Want want) {
  // Answer::kNone and the false flag switch off the checks for acceptance and for a message. What
  // remains is that the call comes back and, with kAnswers, that the result is not negative.
  std::vector<Row> rows;
  for (auto& c : calls)
    rows.push_back(
        {std::string(name) + ", " + c.first, want, Answer::kNone, false, [f = c.second](Values&) { return f(); }});
  return rows;
}

// Fills the table in three steps: names without rows, rows written by hand, and rows made from
// letters. Groups are batched in the order they are added here. An export left out of all three is
// reported by the comparison with the header.
void build(Table& t) {
  // Exports that take nothing a caller could get wrong (no argument, or
  // only a message buffer that may be null).
  for (const char* name :
       {"ts_sys_finalize", "ts_sys_start_services", "ts_sys_stop_services", "ts_sys_get_workspace",
        "ts_get_version", "ts_get_build_time", "ts_get_build_info_os_name", "ts_get_build_info_os_release",
        "ts_get_build_info_machine", "ts_get_standard_time", "ts_set_standard_time",
        "ts_sys_get_active_session_count", "ts_sys_invalidate_buffer_cache", "ts_sys_get_volume_count",
        "ts_sys_get_transaction_count", "ts_usr_heap_get", "ts_usr_heap_get_max_alloc_size",
        "ts_usr_heap_get_free_size_kb", "ts_mod_reclaim", "ts_end_trace", "ts_reset_thread_context2",
        "ts_sys_conf_finalize", "ts_sys_conf_get_page_size", "ts_sys_conf_get_max_no_of_connections",
        "ts_sys_conf_get_max_no_of_open_files", "ts_sys_conf_get_max_temp_buffer_size",
        "ts_sys_conf_get_no_of_parallel_task", "ts_sys_conf_get_transaction_handler_count",
        "ts_sys_conf_get_working_memory_idle_free_time", "ts_sys_conf_get_connection_time_out",
        "ts_sys_conf_get_connection_decay_interval", "ts_sys_conf_get_data_location", "ts_sys_conf_get_language",
        "ts_sys_conf_get_charset", "ts_sys_conf_get_send_volume_bit_rate", "ts_sys_conf_allow_dirty_read",
        "ts_sys_conf_get_peer_wait_time_msec", "ts_sys_conf_get_virtual_volume_count",
        "ts_sys_conf_get_schedule_count", "ts_sys_conf_get_schedule_period", "ts_sys_conf_disable_console_log"})
    t.names.insert(name);

  // Through pointers, so that a null format is no literal the compiler
  // checks.
  using Trace = void (*)(const char*, ...);
  // The new captures named fn copy the pointer out of the structured binding, which C++17 does not
  // let a lambda capture directly. The comma after each void call supplies the int that a row
  // returns.
  for (auto [name, fn] : {std::pair<const char*, Trace>{"ts_trace", ts_trace}, {"ts_time_trace", ts_time_trace},
                          {"ts_trace_file", ts_trace_file}, {"ts_time_trace_file", ts_time_trace_file}}) {
    t.add_custom(name, custom_rows(name,
                                   {{"argument 1 null", [fn = fn] { return fn(nullptr), 0; }},
                                    {"argument 1 not UTF-8", [fn = fn] { return fn("T\xC3(\xFF %s", "\xFF"), 0; }}},
                                   Want::kComesBack));
  }
  using PutLog = void (*)(const char*, const char*, ...);
  // The second row writes to /dev/null, so a null format can be tried without leaving a log file
  // behind.
  PutLog put_log = ts_put_log;
  t.add_custom("ts_put_log",
               custom_rows("ts_put_log",
                           {{"argument 1 null", [put_log] { return put_log(nullptr, "%d", 1), 0; }},
                            {"argument 2 null", [put_log] { return put_log("/dev/null", nullptr), 0; }}},
                           Want::kComesBack));
  t.add_custom("ts_sys_set_workspace",
               custom_rows("ts_sys_set_workspace",
                           {{"argument 1 null, then a call",
                             [] {
                               // The effect of the null workspace can only be seen in a later
                               // call, so both steps sit in one row and run in the same child.
                               ts_sys_set_workspace(nullptr);
                               // One volume with a name is what the fixture set up, so anything
                               // else means the kernel lost its state.
                               return ts_sys_get_volume_count() == 1 && ts_sys_get_volume_name(0) ? 0 : -1;
                             }}},
                           Want::kAnswers));

  // One row a line: the export, its own type (some names are overloaded
  // for C++ callers) and its argument letters.
  t.add("ts_sys_initialize", static_cast<int (*)(char*, const char*)>(ts_sys_initialize), "m|a");
  // The given text replaces the default "apple", so that the rows which spoil the output reach the
  // handling of a known item.
  t.add("ts_sys_get_info", static_cast<int (*)(char*, const char*, char*)>(ts_sys_get_info), "m|k=VOLUME VERSION|o");
  t.add("ts_sys_get_info_int", static_cast<int (*)(char*, const char*, int*)>(ts_sys_get_info_int), "m|k=TERM_WAIT_TIME|o");
  t.add("ts_sys_configure_rlimit", static_cast<int (*)(char*, const char*, int)>(ts_sys_configure_rlimit), "m|k=CPU|x");
  t.add("ts_sys_get_handle_status", static_cast<void (*)(int*, int*, int*, int*, int*, int*)>(ts_sys_get_handle_status), "O|O|O|O|O|O");
  t.add("ts_sys_decay_all_handles", static_cast<void (*)(int)>(ts_sys_decay_all_handles), "x");
  // There is no message letter in front, so this counts as answering by an int alone: the seven
  // bad handles must give a negative number, and no text is expected.
  t.add("ts_sys_get_session_no_of_table_handle", static_cast<int (*)(int)>(ts_sys_get_session_no_of_table_handle), "T");
  t.add("ts_format_session_handle", static_cast<char* (*)(char*, int)>(ts_format_session_handle), "o|x");
  t.add("ts_format_volume_handle", static_cast<char* (*)(char*, int)>(ts_format_volume_handle), "o|x");
  t.add("ts_format_table_handle", static_cast<char* (*)(char*, int)>(ts_format_table_handle), "o|x");
  t.add("ts_sys_sync", static_cast<int (*)(char*, int, int*)>(ts_sys_sync), "m|S|o");
  // Eighteen outputs make eighteen rows, each with one null and seventeen usable places.
  t.add("ts_sys_monitor_buffer_cache", static_cast<void (*)(int*, int*, int*, double*, double*, double*, double*, double*, double*, double*, double*, int*, int*, int*, int*, int*, int*, int*)>(ts_sys_monitor_buffer_cache), "O|O|O|O|O|O|O|O|O|O|O|O|O|O|O|O|O|O");
  t.add("ts_sys_get_opened_file_count", static_cast<int (*)(const char*)>(ts_sys_get_opened_file_count), "a");
  t.add("ts_sys_reclaim_working_memory", static_cast<void (*)(int)>(ts_sys_reclaim_working_memory), "x");
  t.add("ts_sys_get_volume_name", static_cast<const char* (*)(int)>(ts_sys_get_volume_name), "x");
  t.add("ts_sys_volume_consistent", static_cast<int (*)(char*, const char*, int*)>(ts_sys_volume_consistent), "m|v|o");
  t.add("ts_sys_attach_volume", static_cast<int (*)(char*, const char*, const char*)>(ts_sys_attach_volume), "m|v|a");
  t.add("ts_sys_volume_created", static_cast<int (*)(char*, const char*, int*)>(ts_sys_volume_created), "m|v|o");
  t.add("ts_sys_volume_exists", static_cast<int (*)(char*, const char*)>(ts_sys_volume_exists), "m|v");
  t.add("ts_sys_swap_volume", static_cast<int (*)(char*, const char*, const char*, int)>(ts_sys_swap_volume), "m|v|v|0");
  t.add("ts_sys_set_owner_process", static_cast<int (*)(char*, int)>(ts_sys_set_owner_process), "m|x");
  t.add("ts_sys_get_temp_file_path", static_cast<void (*)(char*)>(ts_sys_get_temp_file_path), "o");
  // The export takes a writable char*, which the arena's copy provides; the good text is never a
  // literal.
  t.add("ts_sys_update_file_sequence", static_cast<void (*)(char*, int)>(ts_sys_update_file_sequence), "k=x00000.tmp|x");
  t.add("ts_session_connect", static_cast<int (*)(char*, int*)>(ts_session_connect), "m|o");
  // 'm' has no bad forms, so each row passes a bad session. The good session would only be touched
  // if a bad number were taken for it, and the child of its own keeps that from other exports.
  t.add("ts_session_disconnect", static_cast<int (*)(char*, int)>(ts_session_disconnect), "m|S");
  t.add("ts_session_set_link_id", static_cast<int (*)(char*, int, int)>(ts_session_set_link_id), "m|S|x");
  t.add("ts_abort_task", static_cast<int (*)(char*, int, int)>(ts_abort_task), "m|x|0");
  // The returned pointer is judged as an answer: a negative size must give null. What the row with
  // a null second argument allocates stays with the child until it exits.
  t.add("ts_usr_heap_alloc", static_cast<void* (*)(int, int*)>(ts_usr_heap_alloc), "n|O");
  // '_' passes null as the old block in each row, so no pointer from the arena is ever given to
  // the heap as one of its own.
  t.add("ts_usr_heap_realloc", static_cast<void* (*)(void*, int, int*)>(ts_usr_heap_realloc), "_|n|O");
  t.add("ts_usr_heap_limited_alloc", static_cast<void* (*)(int, int*, int*)>(ts_usr_heap_limited_alloc), "n|O|O");
  t.add("ts_usr_heap_limited_realloc", static_cast<void* (*)(void*, int, int*, int*)>(ts_usr_heap_limited_realloc), "_|n|O|O");
  // The single argument is also the spoiled one, so the only row frees a null pointer. The arena
  // block that 'O' would give as a good value never reaches the heap.
  t.add("ts_usr_heap_free", static_cast<void (*)(void*)>(ts_usr_heap_free), "O");
  t.add("ts_usr_heap_format_status", static_cast<void (*)(char*, int)>(ts_usr_heap_format_status), "o|z");
  // Here too the only row passes null; the stream opened on /dev/null would be the good value.
  t.add("ts_usr_heap_print", static_cast<void (*)(FILE*)>(ts_usr_heap_print), "o");
  t.add("ts_mod_acc_get_thread_count", static_cast<void (*)(int*)>(ts_mod_acc_get_thread_count), "o");
  t.add("ts_mod_acc_get_thread_info", static_cast<void (*)(int, int*, int*, int*, unsigned long*, int*)>(ts_mod_acc_get_thread_info), "x|o|o|o|o|o");
  // 'e' and 'l' belong together: the rows that do not spoil the length pass 5, the length of
  // "apple", also when the text has no terminator.
  t.add("ts_mod_extract_keyword_from_document", static_cast<int (*)(char*, term_callback, void*, const char*, int, int, int, int)>(ts_mod_extract_keyword_from_document), "m|c|O|e|l|0|0|x");
  t.add("ts_mod_extract_keyword_from_query_string", static_cast<int (*)(char*, term_callback, void*, const char*, int, int, int, int)>(ts_mod_extract_keyword_from_query_string), "m|c|O|e|l|0|0|x");
  t.add("ts_mod_extract_keyword_from_query_string_text", static_cast<int (*)(char*, const char*, int, int, int, int, char*, int)>(ts_mod_extract_keyword_from_query_string_text), "m|e|l|0|0|x|o|z");
  t.add("ts_mod_reload_coined_word_dic", static_cast<int (*)(char*, const char*, int, int)>(ts_mod_reload_coined_word_dic), "m|a|0|0");
  t.add("ts_mod_reload_stop_word_dic", static_cast<int (*)(char*, const char*, int, int)>(ts_mod_reload_stop_word_dic), "m|a|0|0");
  // "k=<" and "k=>" are texts of one character, used as the marks around a hit in the rows that
  // spoil another argument.
  t.add("ts_mod_summarize_text", static_cast<int (*)(char*, const char*, const char*, int, const char*, const char*, char*, int, int*)>(ts_mod_summarize_text), "m|k|e|l|k=<|k=>|o|z|o");
  t.add("ts_mod_cluster_by_text", static_cast<int (*)(char*, char** const, int, int, int*, char**, int, int* const, int* const)>(ts_mod_cluster_by_text), "m|A|n|0|O|O|0|O|O");
  t.add("ts_mod_get_term_associate", static_cast<int (*)(char*, int, char*, int, int*, const char*, const char*, int, int, int)>(ts_mod_get_term_associate), "m|0|o|z|o|k|k|x|0|0");
  t.add("ts_mod_get_term_aliases", static_cast<int (*)(char*, const char*, int, int, int, char*, int, char**, int*, int, int*)>(ts_mod_get_term_aliases), "m|e|l|0|0|o|z|o|o|n|o");
  t.add("ts_mod_reload_synonym_dic", static_cast<int (*)(char*, const char*, int, int)>(ts_mod_reload_synonym_dic), "m|a|0|0");
  t.add("ts_mod_reload_word_weight_dic", static_cast<int (*)(char*, const char*, int, int)>(ts_mod_reload_word_weight_dic), "m|a|0|0");
  t.add("ts_get_log_dev", static_cast<void (*)(char*)>(ts_get_log_dev), "o");
  t.add("ts_start_trace", static_cast<int (*)(const char*, int, int)>(ts_start_trace), "a|0|0");
  t.add("ts_set_thread_context", static_cast<void (*)(const char*, void*, size_t)>(ts_set_thread_context), "k|_|0");
  t.add("ts_set_thread_context2", static_cast<void (*)(int)>(ts_set_thread_context2), "x");
  t.add("ts_get_thread_context2", static_cast<int (*)(int*)>(ts_get_thread_context2), "o");
  t.add("ts_intern_language", static_cast<int (*)(const char*)>(ts_intern_language), "k");
  t.add("ts_intern_charset", static_cast<int (*)(const char*)>(ts_intern_charset), "k");
  t.add("ts_intern_format", static_cast<int (*)(const char*)>(ts_intern_format), "k");
  t.add("ts_pname_language", static_cast<const char* (*)(int)>(ts_pname_language), "x");
  t.add("ts_pname_charset", static_cast<const char* (*)(int)>(ts_pname_charset), "x");
  t.add("ts_pname_format", static_cast<const char* (*)(int)>(ts_pname_format), "x");
  // 'g' builds the argument vector {"true", null}. With all other arguments good the program
  // started is /bin/true, which does nothing.
  t.add("ts_spawnv", static_cast<int (*)(char*, const char*, char* const*)>(ts_spawnv), "m|k=/bin/true|g=true");
  t.add("ts_spawnv2", static_cast<int (*)(char*, const char*, char* const*, const char*, int, int*)>(ts_spawnv2),
        "m|k=/bin/true|g=true|k=pw|x=5|o");
  t.add("ts_get_device_free_space_mb", static_cast<int (*)(const char* const*, int)>(ts_get_device_free_space_mb), "A|n");
  t.add("ts_sys_conf_initialize", static_cast<int (*)(char*, char*)>(ts_sys_conf_initialize), "m|a");
  // The letter 'M' adds a row with a null buffer. That row must come back, but its missing message
  // is not counted.
  t.add("ts_sys_conf_reconfigure", static_cast<int (*)(char*, char*)>(ts_sys_conf_reconfigure), "M|k");
  t.add("ts_sys_conf_get_daemon_member_volume", static_cast<char** (*)(int*)>(ts_sys_conf_get_daemon_member_volume), "o");
  t.add("ts_sys_conf_get_listener", static_cast<void (*)(char***, int**, int*)>(ts_sys_conf_get_listener), "o|o|o");
  t.add("ts_sys_conf_find_virtual_volume", static_cast<int (*)(char*)>(ts_sys_conf_find_virtual_volume), "k");
  t.add("ts_sys_conf_get_virtual_volume_name", static_cast<char* (*)(int)>(ts_sys_conf_get_virtual_volume_name), "x");
  t.add("ts_sys_conf_get_virtual_volume_member_count", static_cast<int (*)(int)>(ts_sys_conf_get_virtual_volume_member_count), "x");
  t.add("ts_sys_conf_get_virtual_volume_member", static_cast<void (*)(int, int, char**, int*, char**)>(ts_sys_conf_get_virtual_volume_member), "x|x|o|o|o");
  t.add("ts_sys_conf_get_schedule_entry", static_cast<T_SCHED* (*)(int)>(ts_sys_conf_get_schedule_entry), "x");
  // The last five numbers have good values of their own and are spoiled one at a time; in the last
  // four the form "-1" equals the good value, so that row is an ordinary call. The name is the
  // argument that must be refused when it is malformed or too long.
  t.add("ts_sys_conf_attach_schedule", static_cast<int (*)(char*, char*, int, char*, int, int, int, int, int)>(ts_sys_conf_attach_schedule), "m|u|0|k=SELECT|x=60|x=-1|x=-1|x=-1|x=-1");
  t.add("ts_sys_conf_get_schedule_info", static_cast<int (*)(int, T_SCHED_INFO*)>(ts_sys_conf_get_schedule_info), "x|o");
  t.add("ts_sys_conf_set_schedule_status", static_cast<int (*)(int, int)>(ts_sys_conf_set_schedule_status), "x|x");
  // The last parameter is a long long but gets the same int-sized forms as the other four.
  t.add("ts_sys_conf_record_schedule_run", static_cast<int (*)(int, int, int, int, long long)>(ts_sys_conf_record_schedule_run), "x|x|x|x|x");
  t.add("ts_sys_const_get_value", static_cast<int (*)(char*, char*, int*)>(ts_sys_const_get_value), "m|k=PAGE_SIZE|o");
  t.add("ts_sys_conf_get_value", static_cast<int (*)(char*, char*, int*)>(ts_sys_conf_get_value), "m|k=LANGUAGE|o");
  t.add("ts_sys_conf_get_text_value", static_cast<int (*)(char*, char*, char**)>(ts_sys_conf_get_text_value), "m|k=SYS_LOG|o");
  t.add("ts_sys_create_volume", static_cast<int (*)(char*, char*, int)>(ts_sys_create_volume), "m|v|x");
  t.add("ts_volume_replace_disk_files", static_cast<int (*)(char*, char*, char*, int, char*, int)>(ts_volume_replace_disk_files), "m|v|k=vd1|n|k=pv1|n");
  t.add("ts_volume_open", static_cast<int (*)(char*, int, char*, int, int*)>(ts_volume_open), "m|S|v|0|o");
  t.add("ts_volume_close", static_cast<int (*)(char*, int)>(ts_volume_close), "m|V");
  t.add("ts_volume_bot", static_cast<int (*)(char*, int, int, int, int)>(ts_volume_bot), "m|V|1|0|0");
  t.add("ts_volume_eot", static_cast<int (*)(char*, int)>(ts_volume_eot), "m|V");
  t.add("ts_volume_rbt", static_cast<int (*)(char*, int)>(ts_volume_rbt), "m|V");
  t.add("ts_volume_wait_until_no_transaction", static_cast<int (*)(char*, int)>(ts_volume_wait_until_no_transaction), "m|V");
  t.add("ts_volume_get_volume_info", static_cast<int (*)(char*, int, int*, char*, char*, unsigned int*)>(ts_volume_get_volume_info), "m|V|o|o|o|o");
  t.add("ts_volume_check_consistency", static_cast<int (*)(char*, int, int*)>(ts_volume_check_consistency), "m|V|o");
  t.add("ts_volume_get_name", static_cast<int (*)(char*, int, char*)>(ts_volume_get_name), "m|V|o");
  t.add("ts_volume_get_age", static_cast<int (*)(char*, int, unsigned int*)>(ts_volume_get_age), "m|V|o");
  t.add("ts_volume_get_magic", static_cast<int (*)(char*, int, unsigned int*)>(ts_volume_get_magic), "m|V|o");
  t.add("ts_volume_get_segment_count", static_cast<int (*)(char*, int, int*)>(ts_volume_get_segment_count), "m|V|o");
  t.add("ts_volume_get_last_segment", static_cast<int (*)(char*, int, int*, int*, int*)>(ts_volume_get_last_segment), "m|V|o|o|o");
  t.add("ts_volume_check_if_incrementally_copiable", static_cast<int (*)(char*, int, char*, unsigned int, unsigned int)>(ts_volume_check_if_incrementally_copiable), "m|V|v|x|x");
  t.add("ts_volume_get_next_patch_block", static_cast<int (*)(char*, int, int*, int, unsigned int, unsigned int, char*, int, int*)>(ts_volume_get_next_patch_block), "m|V|o|x|x|x|o|z=8200|o");
  // No room for a block or a file: a row never leaves a patch behind.
  t.add("ts_volume_create_patch_for_incremental_copy", static_cast<int (*)(char*, int, unsigned int, char**, int*, int, char**, int*, int, int*, int*, int*, int*)>(ts_volume_create_patch_for_incremental_copy), "m|V|x=4000000000|A|o|n=0|A|o|n=0|o|o|o|o");
  t.add("ts_volume_destroy_patch_for_incremental_copy", static_cast<int (*)(char*, int, char**, int, char**, int)>(ts_volume_destroy_patch_for_incremental_copy), "m|V|A|n|A|n");
  t.add("ts_volume_put_patch_for_incremental_copy", static_cast<int (*)(char*, char*, char**, int*, int, char**, int*, int, int, int, int, int)>(ts_volume_put_patch_for_incremental_copy), "m|v|A|o|n|A|o|n|x|x|x|x");
  // Outputs of type double** and int** get arrays whose entries all point to one zeroed block,
  // while the char outputs share the big text.
  t.add("ts_volume_monitor", static_cast<int (*)(char*, int, char*, char*, char*, char*, unsigned int*, unsigned int*, int*, int*, double*, double*, int*, int*, int*, int*, double**, double**, int**, int**, int**, int**)>(ts_volume_monitor), "m|V|o|o|o|o|o|o|o|o|o|o|o|o|o|o|o|o|o|O|o|o");
  t.add("ts_volume_monitor_by_name", static_cast<int (*)(char*, char*, char*, char*, char*, char*, unsigned int*, unsigned int*, int*, int*, double*, double*, int*, int*, int*, int*, double**, double**, int**, int**, int**, int**)>(ts_volume_monitor_by_name), "m|v|o|o|o|o|o|o|o|o|o|o|o|o|o|o|o|o|o|O|o|o");
  t.add("ts_volume_get_segment_count_by_name", static_cast<int (*)(char*, char*, int*)>(ts_volume_get_segment_count_by_name), "m|v|o");
  t.add("ts_volume_get_volume_file_path", static_cast<int (*)(char*, int, int, char**, int*)>(ts_volume_get_volume_file_path), "m|V|x|o|o");
  t.add("ts_volume_get_volume_file_used_size", static_cast<int (*)(char*, int, int, int*)>(ts_volume_get_volume_file_used_size), "m|V|x|o");
  t.add("ts_volume_get_volume_file_used_size_by_extent", static_cast<int (*)(char*, int, int, int*)>(ts_volume_get_volume_file_used_size_by_extent), "m|V|x|o");
  t.add("ts_volume_get_used_volume_file_count", static_cast<int (*)(char*, int, int*)>(ts_volume_get_used_volume_file_count), "m|V|o");
  t.add("ts_volume_get_age_file_count", static_cast<int (*)(char*, int, int*)>(ts_volume_get_age_file_count), "m|V|o");
  t.add("ts_volume_get_age_file_path", static_cast<int (*)(char*, int, int, char**, int*)>(ts_volume_get_age_file_path), "m|V|x|o|o");
  t.add("ts_volume_get_volume_device", static_cast<int (*)(char*, char*, char***, int*)>(ts_volume_get_volume_device), "m|v|o|o");
  t.add("ts_volume_get_log_device", static_cast<int (*)(char*, char*, char***, int*)>(ts_volume_get_log_device), "m|v|o|o");
  t.add("ts_volume_get_temp_device", static_cast<int (*)(char*, char*, char***, int*)>(ts_volume_get_temp_device), "m|v|o|o");
  t.add("ts_volume_commit", static_cast<int (*)(char*, int)>(ts_volume_commit), "m|V");
  t.add("ts_volume_start_logging", static_cast<int (*)(char*, int)>(ts_volume_start_logging), "m|V");
  t.add("ts_volume_start_batch_logging", static_cast<int (*)(char*, int)>(ts_volume_start_batch_logging), "m|V");
  t.add("ts_volume_end_logging", static_cast<int (*)(char*, int)>(ts_volume_end_logging), "m|V");
  t.add("ts_volume_rollback", static_cast<int (*)(char*, int)>(ts_volume_rollback), "m|V");
  t.add("ts_volume_undo", static_cast<int (*)(char*, int)>(ts_volume_undo), "m|V");
  t.add("ts_volume_undo_by_force", static_cast<int (*)(char*, int)>(ts_volume_undo_by_force), "m|V");
  t.add("ts_volume_redo", static_cast<int (*)(char*, int)>(ts_volume_redo), "m|V");
  t.add("ts_volume_redo_by_force", static_cast<int (*)(char*, int)>(ts_volume_redo_by_force), "m|V");
  t.add("ts_volume_notify_volume_change", static_cast<int (*)(char*, int)>(ts_volume_notify_volume_change), "m|V");
  t.add("ts_volume_create_change_log_files", static_cast<int (*)(char*, int)>(ts_volume_create_change_log_files), "m|V");
  t.add("ts_volume_format_log_file", static_cast<int (*)(char*, int, int, int, char*, int*)>(ts_volume_format_log_file), "m|V|0|x|O|o");
  t.add("ts_volume_format_page_usage", static_cast<int (*)(char*, int, int, char*)>(ts_volume_format_page_usage), "m|V|x|o");
  t.add("ts_volume_format_page_age", static_cast<int (*)(char*, int, int, char*)>(ts_volume_format_page_age), "m|V|x|o");
  t.add("ts_volume_copy_page_data", static_cast<int (*)(char*, int, int, char*, int*)>(ts_volume_copy_page_data), "m|V|x|o|o");
  t.add("ts_volume_copy_page_data_in_segment", static_cast<int (*)(char*, int, int, int, char*, int*)>(ts_volume_copy_page_data_in_segment), "m|V|x|x|o|o");
  t.add("ts_volume_format_record", static_cast<int (*)(char*, int, int, int, char*, int*)>(ts_volume_format_record), "m|V|x|x|O|o");
  // Two volume letters give fourteen handle rows, seven for each side, and the other side is
  // always the open volume.
  t.add("ts_volume_compare", static_cast<int (*)(char*, int, int, int, char*, int)>(ts_volume_compare), "m|V|V|x|o|N");
  t.add("ts_volume_attach_hot_buffer", static_cast<int (*)(char*, int, int*, char**, int*, int)>(ts_volume_attach_hot_buffer), "m|V|o|A|o|n");
  t.add("ts_volume_detach_hot_buffer", static_cast<int (*)(char*, int)>(ts_volume_detach_hot_buffer), "m|V");
  t.add("ts_attach_hot_buffer", static_cast<void (*)(char*, int*, char**, int*, int)>(ts_attach_hot_buffer), "v|o|A|o|n");
  t.add("ts_detach_hot_buffer", static_cast<void (*)(char*)>(ts_detach_hot_buffer), "v");
  t.add("ts_table_create_index", static_cast<int (*)(char*, int, char*, char**, int)>(ts_table_create_index), "m|T|u|A=title|n");
  t.add("ts_table_drop_index", static_cast<int (*)(char*, int, char*)>(ts_table_drop_index), "m|T|i");
  t.add("ts_table_get_constraint_count", static_cast<int (*)(char*, int, int*)>(ts_table_get_constraint_count), "m|T|o");
  t.add("ts_table_format_constraint", static_cast<int (*)(char*, int, int, char* const, char* const)>(ts_table_format_constraint), "m|T|x|o|o");
  t.add("ts_dir_open", static_cast<int (*)(char*, int, long*)>(ts_dir_open), "m|V|o");
  // Only the zero cursor may be refused without a text; the closed and never opened ones still
  // need a message.
  t.add("ts_dir_read_curr_entry", static_cast<int (*)(char*, long, char*)>(ts_dir_read_curr_entry), "m|C|o");
  t.add("ts_dir_close", static_cast<int (*)(char*, long)>(ts_dir_close), "m|C");
  t.add("ts_table_get_field_count", static_cast<int (*)(char*, int, int*)>(ts_table_get_field_count), "m|T|o");
  t.add("ts_table_get_field_schema", static_cast<int (*)(char*, int, int, char**, char**, int*, int*, int*, int*, double*)>(ts_table_get_field_schema), "m|T|x|o|o|o|o|o|o|o");
  t.add("ts_table_get_field_schema_by_name", static_cast<int (*)(char*, int, char*, int*, char**, int*, int*, int*, int*, double*)>(ts_table_get_field_schema_by_name), "m|T|f|o|o|o|o|o|o|o");
  t.add("ts_table_get_internal_field_no", static_cast<int (*)(char*, int, char*)>(ts_table_get_internal_field_no), "m|T|f");
  t.add("ts_table_get_index_count", static_cast<int (*)(char*, int, int*)>(ts_table_get_index_count), "m|T|o");
  t.add("ts_table_get_index_schema", static_cast<int (*)(char*, int, int, char**, int*)>(ts_table_get_index_schema), "m|T|x|o|o");
  t.add("ts_table_get_index_field_schema", static_cast<int (*)(char*, int, char*, int*, int*)>(ts_table_get_index_field_schema), "m|T|i|o|o");
  t.add("ts_table_insert_internal_keyword", static_cast<int (*)(char*, int, char*, char*, int, unsigned short*, int)>(ts_table_insert_internal_keyword), "m|T|f|k|x|o|n");
  t.add("ts_table_delete_internal_keyword", static_cast<int (*)(char*, int, char*, char*, int*, int)>(ts_table_delete_internal_keyword), "m|T|f|k|o|n");
  t.add("ts_table_load_meta_field_data", static_cast<int (*)(char*, int, char*, char**)>(ts_table_load_meta_field_data), "m|T|f|o");
  t.add("ts_table_reload_meta_field_data", static_cast<int (*)(char*, int, char*, char**)>(ts_table_reload_meta_field_data), "m|T|f|o");
  // The arrays of names and types are read in parallel, and the good count 1 uses the first entry
  // of each. The options are null with a count of 0.
  t.add("ts_volume_create_table", static_cast<int (*)(char*, int, char*, char**, char**, int, char**, int)>(ts_volume_create_table), "m|V|u|A=title|A=STRING|n|_|N=0");
  // The good name is that of the open table itself, so an accepted bad call could remove it; the
  // word "destroy" in the name gives this export its own child.
  t.add("ts_volume_destroy_table", static_cast<int (*)(char*, int, char*)>(ts_volume_destroy_table), "m|V|t");
  t.add("ts_volume_truncate_table", static_cast<int (*)(char*, int, char*, int*)>(ts_volume_truncate_table), "m|V|t|o");
  t.add("ts_table_open", static_cast<int (*)(char*, int, char*, int*, int*)>(ts_table_open), "m|V|t|o|o");
  t.add("ts_table_close", static_cast<int (*)(char*, int)>(ts_table_close), "m|T");
  t.add("ts_table_set_select_condition", static_cast<int (*)(char*, int, int, int, char*, int, char*, char*, int, int, int, char*)>(ts_table_set_select_condition), "m|T|x|1|k|0|k|k|N|N|0|k");
  t.add("ts_table_set_select_condition_by_name", static_cast<int (*)(char*, int, char*, int, char*, int, char*, char*, int, int, int, char*)>(ts_table_set_select_condition_by_name), "m|T|f|1|k|0|k|k|N|N|0|k");
  t.add("ts_table_set_select_condition_by_term", static_cast<int (*)(char*, int, char* const, char* const, int)>(ts_table_set_select_condition_by_term), "m|T|f|e|l");
  t.add("ts_table_select_first", static_cast<int (*)(char*, int, char*, int*)>(ts_table_select_first), "m|T|o|o");
  t.add("ts_table_select_last", static_cast<int (*)(char*, int, char*, int*)>(ts_table_select_last), "m|T|o|o");
  t.add("ts_table_select_next", static_cast<int (*)(char*, int, char*, int*)>(ts_table_select_next), "m|T|o|o");
  t.add("ts_table_select_prev", static_cast<int (*)(char*, int, char*, int*)>(ts_table_select_prev), "m|T|o|o");
  t.add("ts_table_select_by_key_no", static_cast<int (*)(char*, int, char* const, int, char* const)>(ts_table_select_by_key_no), "m|T|f|x|o");
  t.add("ts_table_get_key_value", static_cast<int (*)(char*, int, char* const, int, char* const, int)>(ts_table_get_key_value), "m|T|f|x|o|z");
  t.add("ts_table_get_key_count", static_cast<int (*)(char*, int, char*, int*)>(ts_table_get_key_count), "m|T|f|o");
  // The unsigned short** parameter is an array of pointers, so each entry leads to the same zeroed
  // block and not to null.
  t.add("ts_table_read_post_data", static_cast<int (*)(char*, int, int, int, int, int* const, unsigned char* const, unsigned char* const, unsigned short** const, unsigned short* const, int, int*)>(ts_table_read_post_data), "m|T|x|x|r|o|o|o|o|o|r|o");
  t.add("ts_table_read_post_ids", static_cast<int (*)(char*, int, int, int, int, int* const, int*)>(ts_table_read_post_ids), "m|T|x|x|r|o|o");
  t.add("ts_table_read_curr_record_set", static_cast<int (*)(char*, int, int, int, int, int, unsigned short*, int, int*, unsigned char*, int*, int*, int*)>(ts_table_read_curr_record_set), "m|T|x|r|r|0|o|r|o|o|o|o|o");
  t.add("ts_table_get_info_int32", static_cast<int (*)(char*, int, char* const, int*)>(ts_table_get_info_int32), "m|T|k=RECORD COUNT|o");
  // For the keyword and the two outputs a refusal without a text is accepted; a bad handle or
  // field name still has to leave one.
  t.add("ts_table_get_record_set_size", static_cast<int (*)(char*, int, char*, char*, int*, int*)>(ts_table_get_record_set_size), "m|T|f|k|o|o");
  t.add("ts_table_get_curr_record_set_size", static_cast<int (*)(char*, int, int, int*, int*)>(ts_table_get_curr_record_set_size), "m|T|x|o|o");
  // The good text names both fields of the table, separated by a blank.
  t.add("ts_table_bind_field", static_cast<int (*)(char*, int, char*, int*)>(ts_table_bind_field), "m|T|k=id title|o");
  t.add("ts_table_get_type", static_cast<int (*)(char*, int, int*)>(ts_table_get_type), "m|T|o");
  t.add("ts_table_get_session_handle", static_cast<int (*)(char*, int, int*)>(ts_table_get_session_handle), "m|T|o");
  t.add("ts_table_get_volume_handle", static_cast<int (*)(char*, int, int*)>(ts_table_get_volume_handle), "m|T|o");
  t.add("ts_table_set_volume_handle", static_cast<int (*)(char*, int, int)>(ts_table_set_volume_handle), "m|T|x");
  t.add("ts_table_attach_accelerator", static_cast<int (*)(char*, int)>(ts_table_attach_accelerator), "m|T");
  t.add("ts_table_detach_accelerator", static_cast<int (*)(char*, int)>(ts_table_detach_accelerator), "m|T");
  t.add("ts_volume_table_created", static_cast<int (*)(char*, int, char*, int*)>(ts_volume_table_created), "m|V|t|o");
  t.add("ts_volume_view_created", static_cast<int (*)(char*, int, char*, int*)>(ts_volume_view_created), "m|V|t|o");
  // "A=" makes the first array hold the text after the sign instead of the default "1", and the
  // second array names the table T.
  t.add("ts_volume_create_view", static_cast<int (*)(char*, int, char*, char*, char**, char**, int)>(ts_volume_create_view), "m|V|u|k|A=|A=T|n");
  t.add("ts_volume_destroy_view", static_cast<int (*)(char*, int, char*)>(ts_volume_destroy_view), "m|V|t");
  t.add("ts_view_get_base_table_name", static_cast<int (*)(char*, int, char**, char**, int*)>(ts_view_get_base_table_name), "m|T|o|o|o");
  t.add("ts_table_read_row", static_cast<int (*)(char*, int, int, char**, int*, int*)>(ts_table_read_row), "m|T|x|o|o|o");
  t.add("ts_table_read_row_by_key", static_cast<int (*)(char*, int, char**, int, char**, int*, int*, int*)>(ts_table_read_row_by_key), "m|T|A|n|o|o|o|o");
  t.add("ts2_table_read_record_by_primary_key", static_cast<int (*)(char*, int, char** const, int, char**, int*, int*, int*)>(ts2_table_read_record_by_primary_key), "m|T|A|n|o|o|o|o");
  t.add("ts_table_read_field_data", static_cast<int (*)(char*, int, char*, int, char**, int*)>(ts_table_read_field_data), "m|T|f|x|o|o");
  // Twenty arguments give 29 rows: seven for the handle, two for each of the two counts, three for
  // the room and one for each of the fifteen arrays.
  t.add("ts_table_filter_record_by_field_value", static_cast<int (*)(char*, int, int*, int, int*, int, int*, int*, int, int* const, int* const, char** const, int* const, char** const, char** const, int* const, int* const, int*, char** const, int* const)>(ts_table_filter_record_by_field_value), "m|T|o|n|o|r|o|o|n|o|o|A|o|A|A|o|o|o|A|o");
  t.add("ts_table_read_meta_field_data", static_cast<int (*)(char*, int, char*, int, int, void*, int, int*, int*)>(ts_table_read_meta_field_data), "m|T|f|x|n|o|z|o|o");
  t.add("ts_table_print_meta_value", static_cast<int (*)(char*, int, char*, void*, char*)>(ts_table_print_meta_value), "m|T|f|o|o");
  t.add("ts_table_get_column_schema", static_cast<int (*)(char*, int, int, char**, char**, char**)>(ts_table_get_column_schema), "m|T|x|o|o|o");
  // The default texts "1" and the lengths of 1 describe the same values, so a row that spoils
  // another argument passes a consistent record.
  t.add("ts_table_store_record", static_cast<int (*)(char*, int, char**, int*, int, int)>(ts_table_store_record), "m|T|A|o|0|0");
  t.add("ts_table_get_record_count", static_cast<int (*)(char*, int, int*)>(ts_table_get_record_count), "m|T|o");
  t.add("ts_table_select_all", static_cast<int (*)(char*, int, int, int* const, int, int*, int*)>(ts_table_select_all), "m|T|x|o|r|o|o");
  t.add("ts_table_format_clob", static_cast<int (*)(char*, int, int, int, char* const, int*)>(ts_table_format_clob), "m|T|x|N|O|o");
  t.add("ts_table_verify_clob", static_cast<int (*)(char*, int, int)>(ts_table_verify_clob), "m|T|0");
  t.add("ts_table_age", static_cast<int (*)(char*, int, char**, int, int)>(ts_table_age), "m|T|A=title|N|x");
  t.add("ts_table_get_key_info", static_cast<int (*)(char*, int, char*, int, char* const, int*)>(ts_table_get_key_info), "m|T|f|x|o|o");
  t.add("ts_table_get_post_type", static_cast<int (*)(char*, int, char*, int*)>(ts_table_get_post_type), "m|T|f|o");
  t.add("ts_table_verify_post", static_cast<int (*)(char*, int, char*, int, int, int)>(ts_table_verify_post), "m|T|f|x|N|0");
  t.add("ts_table_monitor_free_page", static_cast<int (*)(char*, int, char*, int*, int*, int*, double*, int*)>(ts_table_monitor_free_page), "m|T|f|o|o|o|o|o");
  t.add("ts_table_format_post_chain", static_cast<int (*)(char*, int, char* const, int, char* const, int*)>(ts_table_format_post_chain), "m|T|f|x|O|o");
  t.add("ts_table_format_free_pages", static_cast<int (*)(char*, int, char* const, char* const, int*)>(ts_table_format_free_pages), "m|T|f|O|o");
  t.add("ts_table_insert_record", static_cast<int (*)(char*, int, char**, int*, int, int)>(ts_table_insert_record), "m|T|A|o|0|0");
  t.add("ts_table_insert_record_bulk", static_cast<int (*)(char*, int, char**, int*, int, int, int, int)>(ts_table_insert_record_bulk), "m|T|A|o|n=2|n|0|0");
  t.add("ts_table_update_record", static_cast<int (*)(char*, int, char**, int*, int, int)>(ts_table_update_record), "m|T|A|o|0|0");
  t.add("ts_table_update_record_bulk", static_cast<int (*)(char*, int, char**, int*, int, int, int, int)>(ts_table_update_record_bulk), "m|T|A|o|n=2|n|0|0");
  t.add("ts_table_update_records_by_ids", static_cast<int (*)(char*, int, int*, int, char**, int*, int, int, int*)>(ts_table_update_records_by_ids), "m|T|o|n|A|o|0|0|o");
  t.add("ts_table_update_records_by_selection", static_cast<int (*)(char*, int, char*, char**, int*, int, int, int*)>(ts_table_update_records_by_selection), "m|T|w|A|o|0|0|o");
  t.add("ts_table_update_record_by_primary_key", static_cast<int (*)(char*, int, char**, int, char**, int*, int, int)>(ts_table_update_record_by_primary_key), "m|T|A|n|A|o|0|0");
  t.add("ts_table_update_record_by_id", static_cast<int (*)(char*, int, int, char**, int*, int, int)>(ts_table_update_record_by_id), "m|T|x|A|o|0|0");
  t.add("ts_table_delete_record_by_key", static_cast<int (*)(char*, int, char**, int, int)>(ts_table_delete_record_by_key), "m|T|A|n|0");
  t.add("ts_table_delete_record_by_id", static_cast<int (*)(char*, int, int*, int, int, int*)>(ts_table_delete_record_by_id), "m|T|o|n|0|o");
  // Contains "delete" and therefore runs in its own child like the exports that remove records.
  t.add("ts_table_undelete_record_by_id", static_cast<int (*)(char*, int, int*, int, int*)>(ts_table_undelete_record_by_id), "m|T|o|n|o");
  t.add("ts_table_delete_record_selection", static_cast<int (*)(char*, int, char*, int, int, int, int*)>(ts_table_delete_record_selection), "m|T|w|0|0|0|o");
  t.add("ts_table_empty_trash_box", static_cast<int (*)(char*, int, int, int*)>(ts_table_empty_trash_box), "m|T|N|o");
  t.add("ts2_table_set_search_condition", static_cast<int (*)(char*, int, int, int)>(ts2_table_set_search_condition), "m|T|x|x");
  t.add("ts2_table_load_page_rank_field", static_cast<int (*)(char*, int, char*)>(ts2_table_load_page_rank_field), "m|T|f");
  t.add("ts_table_control_relevant_keyword_count", static_cast<int (*)(char*, int, int*, int, int)>(ts_table_control_relevant_keyword_count), "m|T|o|n|0");
  t.add("ts2_table_get_search_partial", static_cast<int (*)(char*, int, int*)>(ts2_table_get_search_partial), "m|T|o");
  t.add("ts2_table_add_search_query", static_cast<int (*)(char*, int, char*, char*, char*, int, int, int, int, int, int)>(ts2_table_add_search_query), "m|T|f|k|k|0|0|0|0|0|0");
  t.add("ts2_table_add_select_query", static_cast<int (*)(char*, int, char*, char*)>(ts2_table_add_select_query), "m|T|w|k=");
  t.add("ts2_table_add_search_query_by_record_no", static_cast<int (*)(char*, int, char*, char*, int, int, int, int)>(ts2_table_add_search_query_by_record_no), "m|T|f|f|x|0|0|0");
  t.add("ts2_table_add_search_query_by_record_value", static_cast<int (*)(char*, int, char*, char*, char*, int, int, int)>(ts2_table_add_search_query_by_record_value), "m|T|f|f|e|l|0|0");
  t.add("ts2_table_search", static_cast<int (*)(char*, int, int*, unsigned int*, int, int, int*, int*, char*, int*, int)>(ts2_table_search), "m|T|o|o|x|r|o|o|o|o|z");
  t.add("ts_table_qx_search", static_cast<int (*)(char*, int, int*, unsigned int*, int*, int*, int*, int, int, int, char**, int*, int*, int)>(ts_table_qx_search), "m|T|o|o|o|o|o|x|r|r|A|o|o|z");
  // The selection is the one on title, and the second text is given by "k=" so that it does not
  // fall back to "apple".
  t.add("ts_table_select", static_cast<int (*)(char*, int, char*, char*, int, int, int, int*, int, int*, int*, char*, int)>(ts_table_select), "m|T|w|k=|0|0|x|o|r|o|o|o|z");
  t.add("ts_table_retrieve", static_cast<int (*)(char*, int, char*, char*, int, int, int, int*, unsigned int*, int, int*, int*, char*, int)>(ts_table_retrieve), "m|T|w|k=|0|0|x|o|o|r|o|o|o|z");
  t.add("ts2_table_get_first_record", static_cast<int (*)(char*, int, char*, char**, int*, int*)>(ts2_table_get_first_record), "m|T|f|o|o|o");
  t.add("ts2_table_get_next_record", static_cast<int (*)(char*, int, char**, int*, int*)>(ts2_table_get_next_record), "m|T|o|o|o");
  t.add("ts_table_get_document_frequency", static_cast<int (*)(char*, int, char*, char*, int*, int*)>(ts_table_get_document_frequency), "m|T|f|k|o|o");
  // The last parameter is a function pointer of another type than term_callback, so its good value
  // is answer_nothing. Registering changes state that later exports might use, which is why the
  // export is in the list of those that run alone.
  t.add("ts2_register_daemon_module_func", static_cast<int (*)(char*, char* const, void*, int (*)(char*, void*, void*))>(ts2_register_daemon_module_func), "M|k=MOD_SYN::GetSynonymList|O|c");
  t.add("ts_table_sort_record_by_field", static_cast<int (*)(char*, int, int*, int, int, char**, int*, int)>(ts_table_sort_record_by_field), "M|T|O|0|0|A=title|O|n");
  t.add("ts_table_get_record_no", static_cast<int (*)(char*, int, char** const, int, int*)>(ts_table_get_record_no), "m|T|A|n|o");
  t.add("ts_table_get_record_count_hwm", static_cast<int (*)(char*, int, int*)>(ts_table_get_record_count_hwm), "m|T|o");
  t.add("ts_table_get_field_name", static_cast<int (*)(char*, int, int, char**)>(ts_table_get_field_name), "m|T|x|o");
  t.add("ts_table_get_index_field_no", static_cast<int (*)(char*, int, int, int, int*)>(ts_table_get_index_field_no), "m|T|x|x|o");
  t.add("ts_table_batch_build_index", static_cast<int (*)(char*, int, char*)>(ts_table_batch_build_index), "m|T|f");
  t.add("ts_table_batch_optimize", static_cast<int (*)(char*, int)>(ts_table_batch_optimize), "m|T");
  // The good path is the fixture's folder, and a bad relative path ends up there as well, because
  // the child changed into it first.
  t.add("ts_table_export_records", static_cast<int (*)(char*, int, char* const, int, int, char** const, char** const, char** const, int, int*)>(ts_table_export_records), "m|T|a|N|x|A=title|A|A|n|o");
  t.add("ts_table_import_from_file_system", static_cast<int (*)(char*, int, char*, char*, int*, int, char**, char**, int*, int, int, char*, int, int, int)>(ts_table_import_from_file_system), "m|T|a|k=*.none|o|n|A|A|o|n|0|k=INSERT|N|0|0");
  t.add("ts_table_create_gateway", static_cast<int (*)(char*, int, char*, int, void**, int)>(ts_table_create_gateway), "m|T|u|0|o|n");
  t.add("ts_table_drop_gateway", static_cast<int (*)(char*, int, char*)>(ts_table_drop_gateway), "m|T|k");
  t.add("ts_table_read_gateway_record", static_cast<int (*)(char*, int, char*, char* const, int, int*, void** const, int*)>(ts_table_read_gateway_record), "m|T|k|o|z|o|o|o");
  t.add("ts_table_read_gateway_record_by_no", static_cast<int (*)(char*, int, int, char* const, int, int*, void** const, int*)>(ts_table_read_gateway_record_by_no), "m|T|x|o|z|o|o|o");
  t.add("ts_table_format_gateway_record", static_cast<int (*)(char*, int, int, char* const, char* const)>(ts_table_format_gateway_record), "m|T|x|o|O");
  t.add("ts_table_update_gateway_last_upd_time", static_cast<int (*)(char*, int, char* const, char* const)>(ts_table_update_gateway_last_upd_time), "m|T|k|k");
  t.add("ts_table_get_gateway_count", static_cast<int (*)(char*, int, int*)>(ts_table_get_gateway_count), "m|T|o");
  // A zero is passed as the second argument and no handle letter is used, so no handle forms are
  // tried on it.
  t.add("ts2_session_cook_user_query", static_cast<int (*)(char*, int, char*, int*, char*, int, int, int, int, int)>(ts2_session_cook_user_query), "M|0|o|o|k|z|1|0|0|x");
  t.add("ts2_table_select_entry", static_cast<int (*)(char*, int, int, int, int, char**, int**, int*, int*, int)>(ts2_table_select_entry), "m|T|r|r|z|A|o|o|o|0");
  t.add("ts_table_qx_retrieve", static_cast<int (*)(char*, int, int*, unsigned int*, int*, int*, int*, int, int, int, char** const, int* const, int*, int, char* const, char* const, int, int)>(ts_table_qx_retrieve), "m|T|o|o|o|o|o|x|r|r|A|o|o|z|w|k=|0|0");
  t.add("ts_table_cluster_record", static_cast<int (*)(char*, int, int*, char** const, int** const, int* const, int* const, int, char** const, int, char** const, int, char* const, int, int, int, int, int, int)>(ts_table_cluster_record), "m|T|O|O|O|O|o|n|O|0|A=title|n|O|0|0|0|0|0|0");
  // The seven plain digits here add no rows; they only keep the letters in step with the thirteen
  // parameters.
  t.add("ts_table_cluster_record2", static_cast<int (*)(char*, int, char* const, int* const, int, int, int, char** const, int, int* const, int* const, int, int*)>(ts_table_cluster_record2), "m|T|f|o|n|0|0|O|0|O|O|0|O");
}

}  // namespace
