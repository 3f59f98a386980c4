// The command line of a tool: the option grammar, numbers, the start.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "jobenv/unitio.h"
#include "toolkit.h"

namespace toolkit {

namespace detail {
// The tool being run (ends.cpp): its name and usage line for the messages.
extern const Tool* g_tool;
}  // namespace detail

namespace {

const Option* by_letter(std::span<const Option> options, char c) {
  for (const Option& o : options) {
    if (o.letter != 0 && o.letter == c) return &o;
  }
  return nullptr;
}

const Option* by_name(std::span<const Option> options, std::string_view name, bool bare) {
  for (const Option& o : options) {
    if (!o.name.empty() && o.name == name && (!bare || o.bare)) return &o;
  }
  return nullptr;
}

// "name=value" whose name could be an option's: a letter, then letters,
// digits, '-' and '_'.
bool looks_like_setting(std::string_view arg, std::string_view& name) {
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  name = arg.substr(0, eq);
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(name[0])) return false;
  for (char c : name) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
  }
  return true;
}

// The hint of a file name goes with a single-dash word ("-v") and a
// name=value word; "--bogus" is no file name anyone means.
std::string unknown(std::string_view what, std::string_view arg) {
  std::string why = "unknown option \"" + std::string(what) + "\"";
  if (what != arg) why += " in \"" + std::string(arg) + "\"";
  if (arg.starts_with("--")) return why;
  why += arg[0] == '-' ? " (a file whose name begins with \"-\" is named ./"
                       : " (a file whose name holds \"=\" is named ./";
  return why + std::string(arg) + ")";
}

// "lat=gauss" given for --lat=gauss (`meant` without its dashes).
std::string not_a_file(std::string_view arg, std::string_view meant) {
  std::string why(1, '"');
  why += arg;
  why += "\" is not a file name: did you mean --";
  why += meant;
  why += '?';
  return why;
}

}  // namespace

bool parse(std::span<const Option> options, int argc, const char* const* argv,
           std::vector<Arg>& args, std::string& why) {
  bool any_bare = false;
  for (const Option& o : options) any_bare = any_bare || o.bare;
  bool operands_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view name;
    if (operands_only || arg == "-" || (arg.empty() || arg[0] != '-')) {
      if (!operands_only && any_bare && looks_like_setting(arg, name)) {
        const Option* o = by_name(options, name, true);
        if (o == nullptr || !o->value) {
          why = unknown(arg, arg);
          return false;
        }
        args.push_back({o->id, arg.substr(name.size() + 1), arg});
        continue;
      }
      // A tool of --name=value options only: "lat=gauss" is a slip for
      // --lat=gauss, not the name of a file to create.
      if (!operands_only && !any_bare && looks_like_setting(arg, name)) {
        if (const Option* o = by_name(options, name, false)) {
          why = not_a_file(arg, o->value ? arg : name);
          return false;
        }
      }
      args.push_back({kOperand, arg, arg});
      continue;
    }
    if (arg == "--") {
      operands_only = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const auto eq = arg.find('=');
      name = arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
      const Option* o = by_name(options, name, false);
      if (o == nullptr) {
        why = unknown(arg.substr(0, eq), arg);
        return false;
      }
      const std::string spelled = "--" + std::string(name);
      if (!o->value && eq != std::string_view::npos) {
        why = "option " + spelled + " takes no value (\"" + std::string(arg) + "\")";
        return false;
      }
      if (!o->value) {
        args.push_back({o->id, {}, arg});
      } else if (eq != std::string_view::npos) {
        args.push_back({o->id, arg.substr(eq + 1), arg});
      } else if (i + 1 < argc) {
        args.push_back({o->id, argv[++i], arg});
      } else {
        why =
            "option " + spelled + " needs a value (" + spelled + "=VALUE or " + spelled + " VALUE)";
        return false;
      }
      continue;
    }
    // Short options, grouped: flags, and at most one option with a value,
    // which takes the rest of the group or the next argument.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const Option* o = by_letter(options, arg[k]);
      if (o == nullptr) {
        why = unknown(std::string("-") + arg[k], arg);
        return false;
      }
      if (!o->value) {
        args.push_back({o->id, {}, arg});
        continue;
      }
      if (k + 1 < arg.size()) {
        args.push_back({o->id, arg.substr(k + 1), arg});
      } else if (i + 1 < argc) {
        args.push_back({o->id, argv[++i], arg});
      } else {
        why = std::string("option -") + arg[k] + " needs a value";
        return false;
      }
      break;
    }
  }
  return true;
}

std::vector<Arg> start(const Tool& tool, int argc, const char* const* argv) {
  detail::g_tool = &tool;
  // --help and --version first, wherever they stand: jobenv answers them as
  // the only argument, and nothing is opened before.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "--version" || (tool.help.dash_h && arg == "-h")) {
      const char* alone[] = {argc > 0 ? argv[0] : "", arg == "--version" ? "--version" : "--help",
                             nullptr};
      unitio::answer_help_or_version(2, alone, tool.help);
    }
  }
  unitio::set_usage(tool.help.usage);  // for the layer's reports of a missing file
  std::vector<Arg> args;
  std::string why;
  if (!parse(tool.options, argc, argv, args, why)) usage_error(why);
  unitio::start_run(argc, argv);
  unitio::disable_fp_traps();
  return args;
}

bool parse_integer(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& v) {
  if (text.starts_with('+')) {  // from_chars takes no '+'
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return false;
  }
  std::int64_t x = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, x);
  if (ec != std::errc() || p != end || x < lo || x > hi) return false;
  v = x;
  return true;
}

bool parse_real(std::string_view text, double& v) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return false;
  }
  double x = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, x);
  if (ec != std::errc() || p != end || !std::isfinite(x)) return false;
  v = x;
  return true;
}

bool parse_range(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& first,
                 std::int64_t& last) {
  // The dash that parts A from B is the first one after A's first character
  // (A may carry a sign of its own).
  const auto dash = text.size() > 1 ? text.find('-', 1) : std::string_view::npos;
  std::int64_t a = 0, b = 0;
  if (!parse_integer(text.substr(0, dash), lo, hi, a)) return false;
  if (dash == std::string_view::npos) {
    b = a;
  } else if (dash + 1 == text.size()) {
    b = hi;
  } else if (!parse_integer(text.substr(dash + 1), a, hi, b)) {
    return false;
  }
  first = a;
  last = b;
  return true;
}

}  // namespace toolkit
