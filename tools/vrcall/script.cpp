/*
 * Runs a text script line by line against the shared block, the bound screen library and the
 * runtime, stopping at the first line that fails. One Interpreter serves the whole script, so
 * variables and block fields carry over between lines. It cuts a line into words, turns values
 * into typed Values and resolves names to Places, which are untyped pointers with a type tag.
 * Storing, printing and routine calls all work through those pointers, so what a routine leaves
 * can be printed by a later line. Types and ranges are checked before memory is touched, because
 * the pointers themselves carry no type.
 */
#include "script.h"

#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <utility>
#include <variant>
#include <vector>

#include "common/quote.h"
#include "database/code_key.h"
#include "installer_common/binding.h"
#include "installer_common/context.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/shared_block.h"

namespace vrcall {

namespace {

using vrtools::Int;
using vrtools::Str;

// kFloat exists for block members of type float. Script variables and routine arguments use
// kDouble, and the two must stay apart because they differ in size in memory.
enum class Type { kInt, kStr, kDouble, kFloat };

const char* type_name(Type t) {
  switch (t) {
    case Type::kInt: return "an integer";
    case Type::kStr: return "a string";
    case Type::kDouble: return "a double";
    case Type::kFloat: return "a single";
  }
  return "?";
}

// A place that holds values: a block member or a script variable; `count`
// elements of `type` from `base`.
struct Place {
  Type type = Type::kInt;
  // Points into storage owned by the block or by a Var, and must be cast according to type. It
  // goes stale when that Var is replaced.
  void* base = nullptr;
  // For an element this is the number of elements from it to the end of its array, not 1, so that
  // check_reach can tell how far a routine may run on.
  std::size_t count = 1;
  // True for a whole array alone. An element keeps a count above 1 but has this cleared, so it
  // prints and stores as a single value.
  bool array = false;
};

// The type says which of i, d and s holds the value. literal yields kInt, kDouble or kStr, never
// kFloat.
struct Value {
  Type type = Type::kInt;
  long long i = 0;
  double d = 0;
  std::string s;
};

// Not derived from std::exception, so run_script needs a catch clause of its own for it.
struct ScriptError {
  std::string message;
};

[[noreturn]] void fail(const std::string& m) { throw ScriptError{m}; }

// The block's visit calls this with each member's name and a reference; overload resolution picks
// the Type, and the array overloads take the length from N. The map then holds addresses inside
// the block, which must outlive it and stay where it is.
struct FieldCollector {
  std::map<std::string, Place>* out;
  void operator()(const char* name, Int& v) { (*out)[name] = Place{Type::kInt, &v, 1, false}; }
  void operator()(const char* name, Str& v) { (*out)[name] = Place{Type::kStr, &v, 1, false}; }
  void operator()(const char* name, double& v) { (*out)[name] = Place{Type::kDouble, &v, 1, false}; }
  void operator()(const char* name, float& v) { (*out)[name] = Place{Type::kFloat, &v, 1, false}; }
  template <std::size_t N>
  void operator()(const char* name, std::array<Int, N>& a) { (*out)[name] = Place{Type::kInt, a.data(), N, true}; }
  template <std::size_t N>
  void operator()(const char* name, std::array<Str, N>& a) { (*out)[name] = Place{Type::kStr, a.data(), N, true}; }
};

using tools::quote;

// Without a precision, to_chars writes the fewest digits that read back to the same T. T must
// therefore stay float for a single: 0.1f gives 0.1, but widened to double it would give
// 0.10000000149011612.
template <class T>
std::string shortest(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

class Interpreter {
 public:
  // The installer context is built on the same block and routines as the script's own calls, so
  // the code-key routines and the script see the same fields.
  Interpreter(vrtools::SharedBlock& block, runtime::Runtime& rt, const installer::BoundLibrary& lib,
              std::ostream& out)
      : rt_(rt), lib_(lib), out_(out), installer_(block, rt, lib.routines()) {
    block.visit(FieldCollector{&fields_});
  }

  void line(const std::string& text) {
    std::size_t pos = 0;
    const std::string cmd = word(text, &pos);
    // A # starts a comment as the first character of the line's first word; after a command it is
    // read as an ordinary word.
    if (cmd.empty() || cmd[0] == '#') return;
    if (cmd == "set") return assign(text, &pos, false);
    if (cmd == "let") return assign(text, &pos, true);
    if (cmd == "call") return call(text, &pos);
    if (cmd == "print") {
      // Names are resolved one at a time, so those before an unknown name have already been
      // printed when the line fails.
      for (std::string n = word(text, &pos); !n.empty(); n = word(text, &pos)) print(n);
      return;
    }
    if (cmd == "screen") {
      const bool attrs = word(text, &pos) == "attrs";
      out_ << "--- screen\n" << rt_.platform().screen().text(attrs) << "---\n";
      return;
    }
    if (cmd == "echo") {
      // The rest of the line is copied as it stands: quotes and escapes are not interpreted, and
      // inner blanks are kept.
      skip_blanks(text, &pos);
      out_ << text.substr(pos) << "\n";
      return;
    }
    if (cmd == "open") return open(text, &pos);
    if (cmd == "close") {
      rt_.files().close(int_number(word(text, &pos), "a file number"));
      return;
    }
    if (cmd == "write") {
      const int n = int_number(word(text, &pos), "a file number");
      const Value v = literal(word(text, &pos));
      if (v.type != Type::kStr) fail("write: the line is a string in quotes");
      rt_.files().text(n).write_line(v.s);
      return;
    }
    if (cmd == "closeall") {
      rt_.files().close_all();
      return;
    }
    fail("unknown command " + cmd);
  }

 private:
  // --- lexing
  static void skip_blanks(const std::string& t, std::size_t* pos) {
    while (*pos < t.size() && (t[*pos] == ' ' || t[*pos] == '\t')) ++*pos;
  }
  // A bare word, or a quoted string kept with its quotes.
  static std::string word(const std::string& t, std::size_t* pos) {
    // An empty result means the end of the line. An empty string literal is still a word, made of
    // its two quotes, so loops over words do not stop at it.
    skip_blanks(t, pos);
    std::string out;
    bool quoted = false;
    while (*pos < t.size()) {
      const char c = t[*pos];
      if (!quoted && (c == ' ' || c == '\t')) break;
      // Quotes may open inside a word, which keeps T="a b" together as one argument.
      if (c == '"') quoted = !quoted;
      // The backslash and the character after it are copied as a pair, so \" does not end the
      // string. literal decodes the escapes later.
      if (quoted && c == '\\' && *pos + 1 < t.size()) {
        out.push_back(c);
        ++*pos;
      }
      out.push_back(t[*pos]);
      ++*pos;
    }
    if (quoted) fail("a string without its closing quote");
    return out;
  }
  static long long number(const std::string& w) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise be taken for this number's.
    errno = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16, and 010 is octal 8.
    const long long v = std::strtoll(w.c_str(), &end, 0);
    if (w.empty() || *end != 0) fail("not a whole number: " + w);
    if (errno == ERANGE) fail("the number " + w + " is out of range");
    return v;
  }
  // A whole number that must lie in [low, high] before it is used as one.
  static long long in_range(const std::string& w, long long low, long long high, const std::string& what) {
    const long long v = number(w);
    if (v < low || v > high)
      fail(what + " of " + w + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
    return v;
  }
  // A whole number as an int; the runtime checks what it stands for.
  static int int_number(const std::string& w, const std::string& what) {
    // The range is checked before narrowing; 4294967297 would otherwise typically turn into file
    // number 1.
    return static_cast<int>(
        in_range(w, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), what));
  }
  static Value literal(const std::string& w) {
    Value v;
    if (!w.empty() && w[0] == '"') {
      v.type = Type::kStr;
      // Starts after the opening quote and stops before the closing one. For example, "a\x41"
      // gives the two characters aA.
      for (std::size_t i = 1; i + 1 < w.size(); ++i) {
        char c = w[i];
        if (c == '\\' && i + 2 < w.size()) {
          const char e = w[++i];
          if (e == 'n') c = '\n';
          else if (e == 'x' && i + 2 < w.size()) {
            c = static_cast<char>(std::strtol(w.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
          } else c = e;
        }
        v.s.push_back(c);
      }
      return v;
    }
    // A point or an e makes the value a real, except after 0x, where e is a digit: 1e3 is the real
    // 1000, 0x1e the integer 30.
    if (w.find_first_of(".eE") != std::string::npos && w.rfind("0x", 0) != 0) {
      char* end = nullptr;
      v.d = std::strtod(w.c_str(), &end);
      if (w.empty() || *end != 0) fail("not a value: " + w);
      // strtod returns infinity for a value such as 1e999, which is refused here.
      if (!std::isfinite(v.d)) fail("the real " + w + " is out of range");
      v.type = Type::kDouble;
      return v;
    }
    v.i = number(w);
    v.type = Type::kInt;
    return v;
  }

  // --- places
  Place place_of(const std::string& ref, bool must_exist = true) {
    std::string name = ref;
    // -1 stands for a reference without brackets, which yields the whole variable or field.
    long long index = -1;
    const std::size_t br = ref.find('[');
    if (br != std::string::npos) {
      if (ref.back() != ']') fail("bad element " + ref);
      name = ref.substr(0, br);
      index = number(ref.substr(br + 1, ref.size() - br - 2));
    }
    Place p;
    // Variables are looked up first, but cannot hide a field, since make_var refuses field names.
    if (auto it = vars_.find(name); it != vars_.end()) {
      p = it->second.place();
    } else if (auto f = fields_.find(name); f != fields_.end()) {
      p = f->second;
    } else {
      if (must_exist) fail("no field or variable " + name);
      return Place{Type::kInt, nullptr, 0, false};
    }
    if (index >= 0) {
      // A single value has a count of 1, so NAME[0] is accepted for it too.
      if (static_cast<std::size_t>(index) >= p.count) fail(ref + " is beyond the end of " + name);
      p = element(p, static_cast<std::size_t>(index));
    }
    return p;
  }
  static Place element(const Place& p, std::size_t i) {
    Place e = p;
    e.array = false;
    // Element 1 of a 20-element array has 19 elements left, itself included.
    e.count = p.count - i;
    switch (p.type) {
      case Type::kInt: e.base = static_cast<Int*>(p.base) + i; break;
      case Type::kStr: e.base = static_cast<Str*>(p.base) + i; break;
      case Type::kDouble: e.base = static_cast<double*>(p.base) + i; break;
      case Type::kFloat: e.base = static_cast<float*>(p.base) + i; break;
    }
    return e;
  }
  // Writes to the first element of p. Integers are accepted for reals, but a real is not accepted
  // for an integer, nor a string for a number.
  static void store(const Place& p, const Value& v) {
    switch (p.type) {
      case Type::kInt:
        if (v.type != Type::kInt) fail("an integer was expected");
        // Both the signed and the unsigned 16-bit ranges are allowed. -1 and 65535 pass through
        // uint16_t to the same bit pattern and so store the same value.
        if (v.i < -32768 || v.i > 65535) fail("the integer " + std::to_string(v.i) + " does not fit 16 bits");
        *static_cast<Int*>(p.base) = static_cast<Int>(static_cast<std::uint16_t>(v.i));
        break;
      case Type::kStr:
        if (v.type != Type::kStr) fail("a string was expected");
        *static_cast<Str*>(p.base) = v.s;
        break;
      case Type::kDouble:
      case Type::kFloat: {
        if (v.type == Type::kStr) fail("a number was expected");
        const double d = v.type == Type::kInt ? static_cast<double>(v.i) : v.d;
        if (p.type == Type::kDouble) *static_cast<double*>(p.base) = d;
        else if (std::fabs(d) > std::numeric_limits<float>::max()) fail("the real " + shortest(d) + " does not fit a single");
        else *static_cast<float*>(p.base) = static_cast<float>(d);
        break;
      }
    }
  }
  std::string show(const Place& p) const {
    switch (p.type) {
      case Type::kInt: return std::to_string(*static_cast<Int*>(p.base));
      case Type::kStr: return quote(*static_cast<Str*>(p.base));
      case Type::kDouble: return shortest(*static_cast<double*>(p.base));
      case Type::kFloat: return shortest(*static_cast<float*>(p.base));
    }
    return {};
  }
  void print(const std::string& ref) {
    Place p = place_of(ref);
    if (p.array) {
      for (std::size_t i = 0; i < p.count; ++i) out_ << ref << "[" << i << "]=" << show(element(p, i)) << "\n";
    } else {
      out_ << ref << "=" << show(p) << "\n";
    }
  }

  // --- script variables
  struct Var {
    // Selects the one vector that is filled; the other two stay empty. A vector of one element
    // counts as a single value, so let A[1] = 5 prints as A=5.
    Type type = Type::kInt;
    std::vector<Int> ints;
    std::vector<Str> strs;
    std::vector<double> dbls;
    Place place() {
      switch (type) {
        case Type::kInt: return Place{type, ints.data(), ints.size(), ints.size() > 1};
        case Type::kStr: return Place{type, strs.data(), strs.size(), strs.size() > 1};
        default: return Place{Type::kDouble, dbls.data(), dbls.size(), dbls.size() > 1};
      }
    }
  };
  // Replaces any variable of that name, with its type and size, and starts the elements at zero or
  // empty. Places taken from the old variable are no longer valid, so callers look the name up
  // again afterwards.
  void make_var(const std::string& name, Type type, std::size_t n) {
    if (fields_.count(name) != 0) fail(name + " is a field of the shared block; use set");
    Var v;
    v.type = type == Type::kFloat ? Type::kDouble : type;
    v.ints.resize(type == Type::kInt ? n : 0);
    v.strs.resize(type == Type::kStr ? n : 0);
    v.dbls.resize(type == Type::kDouble || type == Type::kFloat ? n : 0);
    vars_[name] = std::move(v);
  }

  void assign(const std::string& text, std::size_t* pos, bool declare) {
    const std::string target = word(text, pos);
    if (word(text, pos) != "=") fail("expected '=' after " + target);
    std::vector<Value> values;
    for (std::string w = word(text, pos); !w.empty(); w = word(text, pos)) values.push_back(literal(w));
    if (values.empty()) fail("no value for " + target);
    if (!declare) {
      if (values.size() != 1) fail("set takes one value");
      Place p = place_of(target);
      // Without this check, store would silently write element 0 of the array.
      if (p.array) fail(target + " is an array: set one element, as " + target + "[1]");
      return store(p, values[0]);
    }
    std::string name = target;
    std::size_t copies = values.size();
    if (const std::size_t br = target.find('['); br != std::string::npos) {
      name = target.substr(0, br);
      if (values.size() != 1) fail("let NAME[N] takes one value and N > 0");
      copies = static_cast<std::size_t>(in_range(target.substr(br + 1, target.size() - br - 2), 1, 32767, "N of let NAME[N]"));
    }
    // The first value fixes the type of the whole array. 1.5 2 makes two doubles, while 1 2.5
    // fails when the second value is stored.
    make_var(name, values[0].type, copies);
    Place p = place_of(name);
    // A single value is repeated for each copy; otherwise value i goes to element i.
    for (std::size_t i = 0; i < copies; ++i) store(element(p, i), values[values.size() == 1 ? 0 : i]);
  }

  // --- calls
  template <class T>
  static constexpr Type type_of() {
    if constexpr (std::is_same_v<T, Int&>) return Type::kInt;
    else if constexpr (std::is_same_v<T, Str&>) return Type::kStr;
    else return Type::kDouble;
  }

  // Pairs the I-th place with the I-th parameter and casts its pointer to that parameter's type. A
  // reference parameter is bound straight to the field or variable, so results need no copying
  // back. The cast checks nothing: call_routine must have matched count and types first.
  template <class... Args, std::size_t... I>
  void invoke(void (*fn)(Args...), std::vector<Place>& places, std::index_sequence<I...>) {
    fn(*static_cast<std::remove_reference_t<Args>*>(places[I].base)...);
  }

  // Args is deduced from the routine's pointer, so its signature alone gives the argument count
  // and types. Each word becomes a Place, all are checked, and then the routine runs.
  template <class... Args>
  void call_routine(const std::string& routine, void (*fn)(Args...), std::vector<std::string>& args) {
    constexpr std::size_t n = sizeof...(Args);
    if (args.size() != n)
      fail(routine + " takes " + std::to_string(n) + " arguments, not " + std::to_string(args.size()));
    // The extra entry keeps the array from having length zero for a routine without parameters.
    const Type types[n + 1] = {type_of<Args>()..., Type::kInt};
    std::vector<Place> places;
    temps_.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& a = args[i];
      Place p;
      const std::size_t eq = a.find('=');
      // Decided before looking at the equals sign, so that "a=b" in quotes is passed as a string
      // rather than read as an assignment.
      const bool is_literal = !a.empty() && (a[0] == '"' || a[0] == '-' || (a[0] >= '0' && a[0] <= '9'));
      if (eq != std::string::npos && !is_literal) {
        const std::string name = a.substr(0, eq);
        const Value v = literal(a.substr(eq + 1));
        if (fields_.count(name) != 0) {
          p = place_of(name);
        } else {
          // The variable takes the parameter's type, not the value's: N=3 for a double parameter
          // makes a double.
          make_var(name, types[i], 1);
          p = place_of(name);
        }
        store(p, v);
      } else if (is_literal) {
        // Later arguments may make temps_ grow and move this Var. The Place still holds, because
        // it points at the vector's heap buffer, which a move hands over unchanged.
        temps_.emplace_back();
        Var& t = temps_.back();
        t.type = types[i];
        if (types[i] == Type::kInt) t.ints.resize(1);
        else if (types[i] == Type::kStr) t.strs.resize(1);
        else t.dbls.resize(1);
        p = t.place();
        store(p, literal(a));
      } else {
        p = place_of(a);
      }
      // A single is refused for a double parameter: the routine would read and write eight bytes
      // where the field has four.
      if (p.type != types[i] && !(types[i] == Type::kDouble && p.type == Type::kDouble))
        fail("argument " + std::to_string(i + 1) + " of " + routine + " must be " + type_name(types[i]) +
             ", " + a + " is " + type_name(p.type));
      // A whole array is passed as its first element, with its full count kept for check_reach.
      if (p.array) p = element(p, 0);
      places.push_back(p);
    }
    // Must follow the type check, since it reads some arguments as integers, and precede the call,
    // which could run past the end of the storage.
    check_reach(routine, places);
    invoke(fn, places, std::index_sequence_for<Args...>{});
  }

  // Routines that reach beyond their argument into the following elements.
  static void check_reach(const std::string& routine, const std::vector<Place>& places) {
    auto need = [&](std::size_t arg, long long n) {
      // The test for n > 0 comes first because a negative n cast to size_t would become huge and
      // refuse the call.
      if (n > 0 && places[arg].count < static_cast<std::size_t>(n))
        fail(routine + " reaches " + std::to_string(n) + " elements from argument " + std::to_string(arg + 1) +
             ", which has only " + std::to_string(places[arg].count));
    };
    // The low byte of the second argument is the count: 0x0103 needs 3 elements, 0x0100 none.
    if (routine == "APRINT") need(0, *static_cast<Int*>(places[1].base) & 0xFF);
    // Needs one element more than the second argument says: with 5, the first argument must have 6
    // from its start.
    if (routine == "SORT") need(0, *static_cast<Int*>(places[1].base) + 1LL);
    if (routine == "FILEINFO") need(1, 9);
  }

  void call(const std::string& text, std::size_t* pos) {
    const std::string routine = word(text, pos);
    std::vector<std::string> args;
    for (std::string w = word(text, pos); !w.empty(); w = word(text, pos)) args.push_back(w);
    const vrtools::Routines& r = lib_.routines();
// Expands to one name comparison per library routine. Each passes a function pointer of its own
// type, from which call_routine deduces the parameters.
#define VORA_DISPATCH(name, signature) \
  if (routine == #name) return call_routine(routine, r.name, args);
    VORA_ROUTINES(VORA_DISPATCH)
#undef VORA_DISPATCH
    // The code-key routines of the database layer, which take no arguments.
    using InstallerRoutine = void (*)(database::Context&);
    static const std::map<std::string, InstallerRoutine> kInstaller = {
        {"CDKYLOAD", database::CDKYLOAD},
        {"CDKYSAVE", database::CDKYSAVE},
        {"CDKYHEAD", database::CDKYHEAD},
        {"CDKYSORT", database::CDKYSORT},
    };
    if (auto it = kInstaller.find(routine); it != kInstaller.end()) {
      if (!args.empty()) fail(routine + " takes no arguments");
      // These take their input from the context and not from the script line, so a script sets the
      // block fields beforehand.
      return it->second(installer_);
    }
    fail("no routine " + routine);
  }

  void open(const std::string& text, std::size_t* pos) {
    const int n = int_number(word(text, pos), "a file number");
    const std::string mode = word(text, pos);
    const Value name = literal(word(text, pos));
    if (name.type != Type::kStr) fail("open: the file name is a string in quotes");
    runtime::OpenSpec spec;
    // Random mode keeps the access that OpenSpec has by default; the other modes set theirs
    // explicitly.
    if (mode == "random") spec.mode = runtime::FileMode::kRandom;
    else if (mode == "input") spec.mode = runtime::FileMode::kInput, spec.access = platform::Access::kRead;
    else if (mode == "output") spec.mode = runtime::FileMode::kOutput, spec.access = platform::Access::kWrite;
    else if (mode == "append") spec.mode = runtime::FileMode::kAppend, spec.access = platform::Access::kWrite;
    else fail("open: mode random, input, output or append");
    if (const std::string len = word(text, pos); !len.empty()) spec.record_length = int_number(len, "a record length");
    rt_.files().open(n, name.s, spec);
  }

  runtime::Runtime& rt_;
  const installer::BoundLibrary& lib_;
  std::ostream& out_;
  installer::Context installer_;
  // Filled once in the constructor and not changed afterwards.
  std::map<std::string, Place> fields_;
  std::map<std::string, Var> vars_;
  // Storage for literal arguments, kept until the next library routine call clears it. What a
  // routine writes there has no name and cannot be printed.
  std::vector<Var> temps_;
};

}  // namespace

int run_script(const std::string& text, vrtools::SharedBlock& block, runtime::Runtime& rt,
               const installer::BoundLibrary& lib, std::ostream& out, std::ostream& err) {
  Interpreter interp(block, rt, lib, out);
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // In a script with CRLF line ends, the carriage return would otherwise stick to the last word
    // and make 5 an invalid number.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      interp.line(line);
    } catch (const ScriptError& e) {
      // Flushed before the message, so that the output of earlier commands comes ahead of the
      // error when both streams go to one place.
      out.flush();
      err << "vrcall: line " << line_no << ": " << e.message << "\n";
      return 2;
    } catch (const std::exception& e) {
      // The runtime's errors, and whatever else a line brings about.
      out.flush();
      err << "vrcall: line " << line_no << ": " << e.what() << "\n";
      return 2;
    }
    // Flushing after each line keeps finished output even if a later routine ends the process.
    out.flush();
  }
  return 0;
}

}  // namespace vrcall
