#include "auth/http_error.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "base/url.h"

namespace varmello::auth {

namespace {

std::string_view kind_text(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::builder:
      return "builder error";
    case HttpErrorKind::request:
      return "error sending request";
    case HttpErrorKind::body:
      return "request or response body error";
    case HttpErrorKind::decode:
      return "error decoding response body";
    case HttpErrorKind::redirect:
      return "error following redirect";
    case HttpErrorKind::upgrade:
      return "error upgrading connection";
    case HttpErrorKind::status:
    case HttpErrorKind::egress_blocked:
      break;
  }
  return "";
}

bool looks_like_token(std::string_view segment) {
  if (segment.size() < 16) return false;
  bool has_digit = false;
  for (unsigned char c : segment) {
    if (std::isdigit(c)) {
      has_digit = true;
    } else if (!std::isalpha(c) && c != '-' && c != '_' && c != '.' && c != '~' && c != '%' &&
               c != ':') {
      return false;
    }
  }
  return has_digit;
}

}  // namespace

std::string HttpError::text() const {
  if (kind == HttpErrorKind::egress_blocked && egress_refusal) return egress_refusal->message();
  std::string out;
  if (kind == HttpErrorKind::status) {
    unsigned code = status.value_or(0);
    out = code >= 500 ? "HTTP status server error" : "HTTP status client error";
    out += " (" + status_with_reason(code) + ")";
  } else {
    out = std::string(kind_text(kind));
  }
  if (!url.empty()) out += " for url (" + url + ")";
  return out;
}

base::Error HttpError::to_error() const {
  if (kind == HttpErrorKind::egress_blocked) return base::Error::permission(text());
  base::Error error =
      kind == HttpErrorKind::builder ? base::Error::invalid(text()) : base::Error::io(text());
  if (!detail.empty()) error.with_cause(base::Error::io(detail));
  return error;
}

HttpError status_error(unsigned status, std::string_view url) {
  HttpError error{.kind = HttpErrorKind::status, .url = mask_url_secrets(url), .status = status};
  error.detail = status_with_reason(status);
  return error;
}

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::string status_with_reason(unsigned status) {
  std::string out = std::to_string(status);
  std::string_view phrase = reason_phrase(status);
  if (!phrase.empty()) out += " " + std::string(phrase);
  return out;
}

std::string mask_url_secrets(std::string_view text) {
  auto url = base::parse_url(text);
  if (!url) return "<invalid url>";
  std::string out = url->scheme() + "://" + url->host();
  if (url->port()) out += ":" + std::to_string(*url->port());
  std::string path;
  for (std::string_view segment : base::split(url->path(), '/')) {
    path += looks_like_token(segment) ? std::string("***") : std::string(segment);
    path += '/';
  }
  if (!path.empty()) path.pop_back();
  out += path;
  if (url->query()) {
    std::string query;
    for (std::string_view piece : base::split(*url->query(), '&')) {
      if (!query.empty()) query += '&';
      auto equals = piece.find('=');
      std::string_view key = piece.substr(0, equals);
      query += equals == std::string_view::npos && looks_like_token(key) ? std::string("***")
                                                                         : std::string(key);
      if (equals != std::string_view::npos) query += "=***";
    }
    out += "?" + query;
  }
  return out;
}

}  // namespace varmello::auth
