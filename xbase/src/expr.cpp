// The small xBase expression language used by index keys, tag conditions and filters.
#include "internal.h"

#include <algorithm>
#include <cctype>

namespace xbase::detail {

namespace {
// The kind settles which Node members count: text holds a literal, field name, operator or
// function name, num a number, field a position in the field list, kids the operands. The type of
// the result follows from the kind too, except that kFunc also needs the function name.
enum Kind { kStr, kNum, kBool, kField, kConcat, kCmp, kNot, kAnd, kOr, kFunc };

// A default-made token is an End token, which lex() relies on for its end mark.
struct Tok {
  enum T { End, Ident, Str, Num, Op, LPar, RPar, Comma } t = End;
  std::string s;
};

// Numbers in expressions are counts and positions: clamp them before converting,
// so that absurd literals cannot overflow.
std::size_t toCount(double v, std::size_t max) {
  // Written as a negated test so that NaN lands here too, along with zero and negatives. With max
  // 10, 2.9 gives 2, -1 gives 0 and 1e30 gives 10.
  if (!(v > 0)) return 0;
  if (v >= double(max)) return max;
  return std::size_t(v);
}

// Touches A to Z only, whatever the locale, so bytes above 127 pass through and the length stays
// the same.
std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}
}  // namespace

// Recursive descent with one method per level, loosest first: parseOr, parseAnd, parseNot,
// parseCmp, parseAdd, parsePrimary. Each returns the index of its node in out_.nodes_ and leaves
// at_ on the first token it did not use. Types are checked while the tree is built, so the
// evaluator need not check operands again.
class ExprParser {
 public:
  ExprParser(const std::string& text, const std::vector<FieldDef>& fields, Expr& out)
      : src_(text), fields_(fields), out_(out) {}

  // The End check comes last because each level simply stops at a token it does not know; without
  // it, "NAME NAME" would pass as just the first field.
  void run() {
    lex();
    out_.root_ = parseOr();
    if (cur().t != Tok::End) bad("unexpected '" + cur().s + "'");
  }

 private:
  const std::string& src_;
  const std::vector<FieldDef>& fields_;
  Expr& out_;
  std::vector<Tok> toks_;
  std::size_t at_ = 0;

  // Being noreturn, it lets the switch cases in parsePrimary() end in a call to it with no break.
  [[noreturn]] void bad(const std::string& why) const {
    throw Error("expression \"" + src_ + "\" is not supported: " + why);
  }
  const Tok& cur() const { return toks_[at_]; }
  bool isOp(const char* op) const { return cur().t == Tok::Op && cur().s == op; }

  void lex() {
    std::size_t i = 0, n = src_.size();
    while (i < n) {
      char c = src_[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      Tok t;
      // The cast matters: the ctype functions are undefined for negative values, which a plain
      // char above 127 may have.
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t j = i;
        while (j < n && (std::isalnum(static_cast<unsigned char>(src_[j])) || src_[j] == '_')) ++j;
        t.t = Tok::Ident;
        // Upper-casing makes field names, functions and dotted operators case-blind, while string
        // literals keep their case.
        t.s = upper(src_.substr(i, j - i));
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        std::size_t j = i;
        while (j < n && (std::isdigit(static_cast<unsigned char>(src_[j])) || src_[j] == '.')) ++j;
        t.t = Tok::Num;
        t.s = src_.substr(i, j - i);
        i = j;
      } else if (c == '"' || c == '\'' || c == '[') {
        char close = c == '[' ? ']' : c;
        // There are no escapes: the text runs to the first matching closer, so a quote can only
        // appear inside a literal delimited by another kind.
        auto j = src_.find(close, i + 1);
        if (j == std::string::npos) bad("unterminated string");
        t.t = Tok::Str;
        t.s = src_.substr(i + 1, j - i - 1);
        i = j + 1;
      } else if (c == '.') {
        auto j = src_.find('.', i + 1);
        if (j == std::string::npos) bad("stray '.'");
        std::string w = upper(src_.substr(i, j - i + 1));
        if (w != ".AND." && w != ".OR." && w != ".NOT." && w != ".T." && w != ".F.")
          bad("unknown " + w);
        t.t = Tok::Op;
        t.s = w;
        i = j + 1;
      } else if (c == '(') {
        t.t = Tok::LPar;
        t.s = "(";
        ++i;
      } else if (c == ')') {
        t.t = Tok::RPar;
        t.s = ")";
        ++i;
      } else if (c == ',') {
        t.t = Tok::Comma;
        t.s = ",";
        ++i;
      } else {
        // Longer operators stand before their own prefixes, as the first match wins; with "<"
        // ahead of "<=", the latter would split into two tokens.
        static const char* ops[] = {"==", "<>", "!=", "<=", ">=", "=",
                                    "#",  "<",  ">",  "$",  "+",  "!"};
        bool ok = false;
        for (const char* op : ops) {
          std::size_t len = std::strlen(op);
          if (src_.compare(i, len, op) == 0) {
            t.t = Tok::Op;
            t.s = op;
            i += len;
            ok = true;
            break;
          }
        }
        if (!ok) bad(std::string("unknown character '") + c + "'");
      }
      toks_.push_back(t);
    }
    // The end mark lets cur() index without a bounds check: at_ moves only past a token that was
    // recognised, and End never is.
    toks_.push_back(Tok{});
    if (toks_.size() > 4096) bad("too long");
  }

  // Links between nodes are indices because push_back may move the vector. Operands are added
  // before the node that uses them, so a kid's index is lower than its parent's and the tree has
  // no cycles.
  int add(Expr::Node n) {
    out_.nodes_.push_back(std::move(n));
    return int(out_.nodes_.size()) - 1;
  }
  Expr::Type typeOf(int n) const;

  // Chains lean left: A .OR. B .OR. C becomes (A .OR. B) .OR. C.
  int parseOr() {
    int l = parseAnd();
    while (isOp(".OR.")) {
      ++at_;
      int r = parseAnd();
      needBool(l), needBool(r);
      l = add({kOr, "", 0, -1, {l, r}});
    }
    return l;
  }
  int parseAnd() {
    int l = parseNot();
    while (isOp(".AND.")) {
      ++at_;
      int r = parseNot();
      needBool(l), needBool(r);
      l = add({kAnd, "", 0, -1, {l, r}});
    }
    return l;
  }
  // Shared by .NOT., parentheses and call arguments, the constructs that make the parser call
  // itself, so that mixed nesting cannot exhaust the stack either. It is not restored on an error,
  // since the exception ends the parse.
  int depth_ = 0;
  // Binds looser than a comparison and tighter than .AND.: .NOT. A = B negates the whole
  // comparison, and .NOT. X .AND. Y negates X only.
  int parseNot() {
    if (isOp(".NOT.") || isOp("!")) {
      ++at_;
      if (++depth_ > 200) bad("nested too deeply");
      int k = parseNot();
      --depth_;
      needBool(k);
      return add({kNot, "", 0, -1, {k}});
    }
    return parseCmp();
  }
  // Takes at most one comparison, so A = B = C stops at the second operator and is refused by the
  // caller.
  int parseCmp() {
    int l = parseAdd();
    static const char* ops[] = {"==", "<>", "!=", "<=", ">=", "=", "#", "<", ">", "$"};
    for (const char* op : ops) {
      if (isOp(op)) {
        ++at_;
        int r = parseAdd();
        // Fields count as texts whatever their type, so a numeric field compared with the literal
        // 5 is refused here. Logical values cannot be compared at all.
        if (typeOf(l) != typeOf(r) || typeOf(l) == Expr::Type::Bool)
          bad("comparison of unlike values");
        if (std::string(op) == "$" && typeOf(l) != Expr::Type::String) bad("'$' needs texts");
        return add({kCmp, op, 0, -1, {l, r}});
      }
    }
    return l;
  }
  int parseAdd() {
    int l = parsePrimary();
    while (isOp("+")) {
      ++at_;
      int r = parsePrimary();
      if (typeOf(l) != Expr::Type::String || typeOf(r) != Expr::Type::String)
        bad("'+' joins texts only");
      l = add({kConcat, "", 0, -1, {l, r}});
    }
    return l;
  }
  void needBool(int n) const {
    if (typeOf(n) != Expr::Type::Bool) bad("a logical value is needed");
  }
  int parsePrimary() {
    Tok t = cur();
    switch (t.t) {
      case Tok::Str:
        ++at_;
        return add({kStr, t.s, 0, -1, {}});
      case Tok::Num:
        ++at_;
        // stod throws when a literal is beyond the range of a double; this turns that into the
        // usual expression error.
        try {
          return add({kNum, t.s, std::stod(t.s), -1, {}});
        } catch (const std::exception&) {
          bad("bad number " + t.s);
        }
      case Tok::Op:
        if (t.s == ".T." || t.s == ".F.") {
          ++at_;
          return add({kBool, t.s, 0, -1, {}});
        }
        bad("unexpected '" + t.s + "'");
      case Tok::LPar: {
        ++at_;
        if (++depth_ > 200) bad("nested too deeply");
        int k = parseOr();
        --depth_;
        if (cur().t != Tok::RPar) bad("missing ')'");
        ++at_;
        return k;
      }
      case Tok::Ident: {
        ++at_;
        // A name followed by a parenthesis is a call even if a field has the same name.
        if (cur().t == Tok::LPar) return parseCall(t.s);
        int fi = -1;
        // Names are compared as stored against the upper-cased token, and the last of several
        // equal names wins. The node keeps the position, so records must later be evaluated with
        // the same field order.
        for (std::size_t i = 0; i < fields_.size(); ++i)
          if (fields_[i].name == t.s) fi = int(i);
        if (fi < 0) bad("no field " + t.s);
        char ty = fields_[std::size_t(fi)].type;
        if (ty == 'M' || ty == 'G' || ty == 'P' || ty == 'B' || ty == 'I' || ty == 'Y' ||
            ty == 'T' || ty == '0')
          bad("field " + t.s + " cannot be used in an expression");
        return add({kField, t.s, 0, fi, {}});
      }
      default:
        bad(t.t == Tok::End ? "it ends too early" : "unexpected '" + t.s + "'");
    }
  }
  // Called with at_ on the opening parenthesis. A trailing comma fails, because parseOr() then
  // meets the closing one.
  int parseCall(const std::string& name) {
    ++at_;  // (
    std::vector<int> args;
    if (cur().t != Tok::RPar) {
      for (;;) {
        if (++depth_ > 200) bad("nested too deeply");
        args.push_back(parseOr());
        --depth_;
        if (cur().t == Tok::Comma) {
          ++at_;
          continue;
        }
        break;
      }
    }
    if (cur().t != Tok::RPar) bad("missing ')'");
    ++at_;
    // Has to run before str and num, which index args without checking; the comma operators below
    // guarantee that order.
    auto want = [&](std::size_t lo, std::size_t hi) {
      if (args.size() < lo || args.size() > hi) bad(name + "() takes other arguments");
    };
    auto str = [&](std::size_t i) {
      if (typeOf(args[i]) != Expr::Type::String) bad(name + "() needs a text");
    };
    auto num = [&](std::size_t i) {
      if (typeOf(args[i]) != Expr::Type::Number) bad(name + "() needs a number");
    };
    if (name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "RTRIM" ||
        name == "LTRIM" || name == "ALLTRIM" || name == "DTOS") {
      want(1, 1), str(0);
    } else if (name == "LEFT" || name == "RIGHT") {
      want(2, 2), str(0), num(1);
    } else if (name == "SUBSTR") {
      want(2, 3), str(0), num(1);
      if (args.size() == 3) num(2);
    } else if (name == "DELETED") {
      want(0, 0);
    } else {
      bad("unknown function " + name + "()");
    }
    return add({kFunc, name, 0, -1, args});
  }
};

// Only number literals are Number, since no function or field yields one. Expr::type() repeats
// this table for the root, so a new kind or function has to be entered in both.
Expr::Type ExprParser::typeOf(int n) const {
  const auto& nd = out_.nodes_[std::size_t(n)];
  switch (nd.kind) {
    case kNum:
      return Expr::Type::Number;
    case kBool:
    case kCmp:
    case kNot:
    case kAnd:
    case kOr:
      return Expr::Type::Bool;
    case kFunc:
      return nd.text == "DELETED" ? Expr::Type::Bool : Expr::Type::String;
    default:
      return Expr::Type::String;
  }
}

Expr Expr::parse(const std::string& text, const std::vector<FieldDef>& fields) {
  Expr e;
  // The length limit also bounds long chains such as A+A+A, which depth_ does not count but which
  // eval() descends one level per operator: at most about 500 here.
  if (text.size() > 1000) throw Error("expression is too long");
  ExprParser p(text, fields, e);
  p.run();
  return e;
}

Expr::Type Expr::type() const {
  const auto& nd = nodes_[std::size_t(root_)];
  switch (nd.kind) {
    case kNum:
      return Type::Number;
    case kBool:
    case kCmp:
    case kNot:
    case kAnd:
    case kOr:
      return Type::Bool;
    case kFunc:
      return nd.text == "DELETED" ? Type::Bool : Type::String;
    default:
      return Type::String;
  }
}

namespace {
// Gives the byte length the text has for every record, or -1 if it varies or is not a text. It has
// to follow the clamping in ExprEval::eval().
int fixedLen(const std::vector<Expr::Node>& ns, const std::vector<FieldDef>* fields, int n) {
  const auto& nd = ns[std::size_t(n)];
  switch (nd.kind) {
    case kStr:
      return int(nd.text.size());
    case kField:
      return fields ? int((*fields)[std::size_t(nd.field)].width) : -1;
    case kConcat: {
      int a = fixedLen(ns, fields, nd.kids[0]), b = fixedLen(ns, fields, nd.kids[1]);
      return a < 0 || b < 0 ? -1 : a + b;
    }
    case kFunc: {
      if (nd.text == "UPPER" || nd.text == "LOWER" || nd.text == "DTOS")
        return fixedLen(ns, fields, nd.kids[0]);
      int a = fixedLen(ns, fields, nd.kids[0]);
      if (a < 0) return -1;
      // -100000 marks an argument that is no literal; toCount() never goes below zero, so it
      // cannot be mistaken for a count.
      auto numArg = [&](std::size_t i) -> int {
        const auto& k = ns[std::size_t(nd.kids[i])];
        return k.kind == kNum ? int(toCount(k.num, 100000)) : -100000;
      };
      if (nd.text == "LEFT" || nd.text == "RIGHT") {
        int c = numArg(1);
        if (c == -100000) return -1;
        return std::clamp(c, 0, a);
      }
      if (nd.text == "SUBSTR") {
        int st = numArg(1);
        if (st == -100000) return -1;
        // Positions count from 1, and 0 is treated as 1. For a width of 10, SUBSTR(X,3,20) leaves
        // 10 - 3 + 1 = 8 bytes, and the 20 is then cut to 8.
        int rest = std::max(0, a - std::max(st, 1) + 1);
        if (nd.kids.size() < 3) return rest;
        int c = numArg(2);
        if (c == -100000) return -1;
        return std::clamp(c, 0, rest);
      }
      return -1;
    }
    default:
      return -1;
  }
}
}  // namespace

struct ExprEval {
  const Expr& e;
  const RecordView& r;
  // Only the member matching the node's type is set; the others keep their defaults.
  struct Val {
    std::string s;
    double n = 0;
    bool b = false;
  };
  Val eval(int n) const {
    const auto& nd = e.nodes_[std::size_t(n)];
    Val v;
    switch (nd.kind) {
      case kStr:
        v.s = nd.text;
        break;
      case kNum:
        v.n = nd.num;
        break;
      case kBool:
        v.b = nd.text == ".T.";
        break;
      case kField: {
        const auto& f = r.fields[std::size_t(nd.field)];
        // A record too short for the whole field gives an empty text, not a partial one.
        if (f.offset + f.width <= r.rec.size()) v.s = r.rec.substr(f.offset, f.width);
        break;
      }
      case kConcat:
        v.s = eval(nd.kids[0]).s + eval(nd.kids[1]).s;
        break;
      case kNot:
        v.b = !eval(nd.kids[0]).b;
        break;
      case kAnd:
        v.b = eval(nd.kids[0]).b && eval(nd.kids[1]).b;
        break;
      case kOr:
        v.b = eval(nd.kids[0]).b || eval(nd.kids[1]).b;
        break;
      case kCmp: {
        Val a = eval(nd.kids[0]), b = eval(nd.kids[1]);
        const std::string& op = nd.text;
        // Looking at the left side is enough: parseCmp() demands equal types, and kNum is the only
        // numeric kind.
        bool isNum = e.nodes_[std::size_t(nd.kids[0])].kind == kNum;
        int c = 0;
        if (isNum) {
          c = a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
        } else if (op == "$") {
          // True when the left text occurs inside the right one; an empty left text is found in
          // anything.
          v.b = b.s.find(a.s) != std::string::npos;
          break;
        } else if (op == "==") {
          c = rtrim(a.s) == rtrim(b.s) ? 0 : 1;
        } else if (op == "=" || op == "<>" || op == "#" || op == "!=") {
          // Without exact matching, a text equals any longer text that starts with it.
          std::string l = a.s, rr = b.s;
          // The sides are not interchangeable: "Smith" = "Smi" holds, "Smi" = "Smith" does not.
          // Any text equals an empty right side, and a shorter left side is padded, so "Smi" =
          // "Smi  " holds.
          if (rr.size() <= l.size())
            c = l.compare(0, rr.size(), rr) == 0 ? 0 : 1;
          else
            c = (l + std::string(rr.size() - l.size(), ' ')) == rr ? 0 : 1;
        } else {
          std::string l = a.s, rr = b.s;
          // Ordering pads the shorter side with blanks and compares whole texts, unlike "=":
          // "Smith" = "Smi" and "Smith" > "Smi" are both true.
          if (l.size() < rr.size()) l.append(rr.size() - l.size(), ' ');
          if (rr.size() < l.size()) rr.append(l.size() - rr.size(), ' ');
          c = l.compare(rr);
        }
        if (op == "=" || op == "==")
          v.b = c == 0;
        else if (op == "<>" || op == "#" || op == "!=")
          v.b = c != 0;
        else if (op == "<")
          v.b = c < 0;
        else if (op == "<=")
          v.b = c <= 0;
        else if (op == ">")
          v.b = c > 0;
        else if (op == ">=")
          v.b = c >= 0;
        break;
      }
      case kFunc: {
        const std::string& f = nd.text;
        // Handled before the first argument is evaluated, as DELETED has none.
        if (f == "DELETED") {
          v.b = !r.rec.empty() && r.rec[0] == '*';
          break;
        }
        Val a = eval(nd.kids[0]);
        if (f == "UPPER") {
          v.s = upper(a.s);
        } else if (f == "LOWER") {
          v.s = lowerAscii(a.s);
        } else if (f == "TRIM" || f == "RTRIM") {
          v.s = rtrim(a.s);
        } else if (f == "LTRIM" || f == "ALLTRIM") {
          auto b = a.s.find_first_not_of(' ');
          v.s = b == std::string::npos ? std::string() : a.s.substr(b);
          if (f == "ALLTRIM") v.s = rtrim(v.s);
        } else if (f == "DTOS") {
          // Date fields already store their date as YYYYMMDD text, which sorts by time as it
          // stands.
          v.s = a.s;
        } else if (f == "LEFT" || f == "RIGHT") {
          // Clamping to the text's length keeps the subtraction for RIGHT from wrapping: RIGHT of
          // "abcd" with 9 takes all four.
          std::size_t k = toCount(eval(nd.kids[1]).n, a.s.size());
          v.s = f == "LEFT" ? a.s.substr(0, k) : a.s.substr(a.s.size() - k);
        } else if (f == "SUBSTR") {
          // SUBSTR("abcdef",3,2) gives st 3, from 2 and 4 bytes left, cut to 2: "cd". A start past
          // the end leaves the result empty.
          std::size_t st = toCount(eval(nd.kids[1]).n, a.s.size() + 1);
          std::size_t from = st <= 1 ? 0 : st - 1;
          if (from >= a.s.size()) break;
          std::size_t len = a.s.size() - from;
          if (nd.kids.size() == 3) len = toCount(eval(nd.kids[2]).n, len);
          v.s = a.s.substr(from, len);
        }
        break;
      }
    }
    return v;
  }
};

int Expr::fixedLength(const std::vector<FieldDef>& fields) const {
  return root_ < 0 ? -1 : fixedLen(nodes_, &fields, root_);
}

// Looks at every node, so a field deep inside a function counts too; an expression without fields
// gives true.
bool Expr::usesOnlyCharFields(const std::vector<FieldDef>& fields) const {
  for (const auto& n : nodes_)
    if (n.kind == kField && fields[std::size_t(n.field)].type != 'C' &&
        fields[std::size_t(n.field)].type != 'D')
      return false;
  return true;
}

// Parentheses add no node, so (NAME) still counts as a lone field, while UPPER(NAME) gives -1.
int Expr::soleField() const {
  return root_ >= 0 && nodes_[std::size_t(root_)].kind == kField ? nodes_[std::size_t(root_)].field
                                                                 : -1;
}

// Both need an expression that came from Expr::parse(), as root_ is not checked here. Asking for
// the wrong type raises no error: a logical expression gives an empty text, and a text gives
// false.
std::string Expr::evalString(const RecordView& r) const { return ExprEval{*this, r}.eval(root_).s; }
bool Expr::evalBool(const RecordView& r) const { return ExprEval{*this, r}.eval(root_).b; }

}  // namespace xbase::detail
