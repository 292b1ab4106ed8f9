// A small HTTP server for the download tests: python3's http.server on 127.0.0.1 and a
// port of its own choosing, started as a child and ended by its process id. It serves
// the files of a folder under /files/, answers 404 for /missing, redirects /redirect/x
// to /files/x, names the file (URL-decoded) in a Content-Disposition header for
// /cd/<name>/x, holds a body back for three seconds after its first 4 KB under /slow/x,
// announces twice the file's length and closes after the file under /short/x, and
// streams a made-up archive of n megabytes for /big/n, of 8 MB announced as 3 GB for
// /huge/x and of 8 MB without a length for /endless/x. Every request's path, user agent
// and referer are logged one line each.
#pragma once

#include <memory>
#include <string>

#include "tests/support/child.h"

namespace cltest {

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:port"
  std::string Base() const;
  // The folder served under /files/, and a file written there.
  const std::string &FilesDir() const { return files_; }
  void WriteFile(const std::string &name, const std::string &contents) const;
  // The request log so far: "GET <path> | <user agent> | <referer>" per line.
  std::string Log() const;

 private:
  std::string dir_;    // the script and the log, removed with the server
  std::string files_;
  std::unique_ptr<dvtest::ChildProgram> child_;
  int port_ = -1;
};

}  // namespace cltest
