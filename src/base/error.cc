#include "base/error.h"

#include <stdarg.h>
#include <stdio.h>

#include <new>
#include <stdexcept>

#include "base/alloc.h"

namespace check_state {
bool cross_checks_on = false;
}

void set_cross_checks(bool on) { check_state::cross_checks_on = on; }

static std::string vstrf(const char *fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if ((size_t)n < sizeof small) return std::string(small, n);
  std::string s(n + 1, '\0');
  vsnprintf(&s[0], s.size(), fmt, ap);
  s.resize(n);
  return s;
}

std::string strf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vstrf(fmt, ap);
  va_end(ap);
  return s;
}

void appendf(std::string &out, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  out += vstrf(fmt, ap);
  va_end(ap);
}

Error input_error(CheckSite site, std::string source, int64_t line, const char *fmt, ...) {
  Error e;
  e.kind = Error::input;
  e.site = site;
  e.source = std::move(source);
  e.line = line;
  va_list ap;
  va_start(ap, fmt);
  e.what = vstrf(fmt, ap);
  va_end(ap);
  return e;
}

Error usage_error(std::string what) {
  Error e;
  e.kind = Error::usage;
  e.what = std::move(what);
  return e;
}

static Error internal_error(CheckSite site, const char *cond, const char *reason_fmt, va_list ap) {
  Error e;
  e.kind = Error::internal;
  e.site = site;
  e.what = reason_fmt ? vstrf(reason_fmt, ap) : std::string("`") + cond + "' does not hold";
  return e;
}

void internal_failure(CheckSite site, const char *cond, const char *reason_fmt, ...) {
  va_list ap;
  va_start(ap, reason_fmt);
  Error e = internal_error(site, cond, reason_fmt, ap);
  va_end(ap);
  throw InternalError(std::move(e));
}

void cross_check_failure(CheckSite site, const char *cond, const char *reason_fmt, ...) {
  va_list ap;
  va_start(ap, reason_fmt);
  Error e = internal_error(site, cond, reason_fmt, ap);
  va_end(ap);
  e.cross_check = true;
  throw InternalError(std::move(e));
}

void out_of_memory() { throw std::bad_alloc(); }

Error error_of_current_exception() {
  Error e;
  try {
    throw;
  } catch (const InternalError &x) {
    return x.error();
  } catch (const std::bad_alloc &) {
    const char *what = AllocScope::take_failed();
    e.kind = Error::memory;
    e.site = CheckSite::out_of_memory;
    e.what = strf("out of memory while allocating %s", what ? what : "working memory");
  } catch (const std::length_error &x) {
    const char *what = AllocScope::take_failed();
    e.kind = Error::memory;
    e.site = CheckSite::too_large;
    e.what = strf("%s too large (%s)", what ? what : "a table", x.what());
  } catch (const std::exception &x) {
    e.kind = Error::internal;
    e.site = CheckSite::exception;
    e.what = x.what();
  } catch (...) {
    e.kind = Error::internal;
    e.site = CheckSite::unknown_exception;
    e.what = "the run was ended";
  }
  return e;
}

std::string error_text(const Error &e) {
  switch (e.kind) {
    case Error::usage: return e.what;
    case Error::internal: return "internal error: " + e.what + " (a bug; please report it)";
    default: break;
  }
  std::string s;
  if (!e.source.empty()) s += e.source + ": ";
  if (e.line > 0) s += "line " + std::to_string(e.line) + ": ";
  return s + e.what;
}
