/*
 * Runs a small HTTP server in a Python child process, so that client code can download over a
 * loopback address. The constructor makes a temporary directory, writes the script there, starts
 * it and reads the port it chose from its output. Files and request log are shared through that
 * directory: WriteFile puts in what the script serves, Log reads back what the script noted. The
 * destructor ends the child, then deletes the directory.
 */
#include "tests/client/http_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cltest {

namespace {

// The first part of the request path picks the behaviour and the last names the file, or for 'big'
// the size in megabytes: /big/3 sends 3145728 bytes. For 'cd' the second part is the name put in
// the header, as in /cd/shown.pk3/real.pk3. Binding to port 0 lets the system pick a free one, and
// the flush is needed because output to a pipe is otherwise held back.
const char kScript[] = R"PY(
import http.server, os, sys, time, urllib.parse

files, log = sys.argv[1], sys.argv[2]

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def note(self):
        with open(log, 'a') as f:
            f.write('GET %s | %s | %s\n' % (self.path, self.headers.get('User-Agent'),
                                           self.headers.get('Referer')))

    def body(self, data, extra=()):
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        return data

    def read(self, name):
        path = os.path.join(files, os.path.basename(name))
        if not os.path.isfile(path):
            return None
        with open(path, 'rb') as f:
            return f.read()

    def do_GET(self):
        self.note()
        parts = self.path.split('/')
        kind, name = parts[1], urllib.parse.unquote(parts[-1])
        if kind == 'redirect':
            self.send_response(302)
            self.send_header('Location', '/files/' + name)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if kind in ('big', 'huge', 'endless'):
            # 'huge' announces 3 GB and 'endless' no length; both stop after 8 MB
            size = int(name) * 1048576 if kind == 'big' else 8 * 1048576
            self.send_response(200)
            if kind != 'endless':
                self.send_header('Content-Length', str(size if kind == 'big' else 3 << 30))
            self.end_headers()
            block = b'PK\x03\x04' + bytes(65532)
            zeros = bytes(65536)
            sent = 0
            try:
                while sent < size:
                    part = block if sent == 0 else zeros
                    part = part[:size - sent]
                    self.wfile.write(part)
                    sent += len(part)
            except OSError:
                pass  # the client gave up
            return
        data = self.read(name)
        if kind not in ('files', 'cd', 'slow', 'short') or data is None:
            self.send_error(404)
            return
        extra = ()
        if kind == 'cd':
            extra = (('Content-Disposition',
                      'attachment; filename="%s"' % urllib.parse.unquote(parts[2])),)
        if kind == 'short':
            # announces twice what it sends, then closes
            self.send_response(200)
            self.send_header('Content-Length', str(2 * len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        self.body(data, extra)
        if kind == 'slow':
            self.wfile.write(data[:4096])
            self.wfile.flush()
            time.sleep(3)
            self.wfile.write(data[4096:])
        else:
            self.wfile.write(data)

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print('port %d' % server.server_address[1], flush=True)
server.timeout = 0.5
deadline = time.time() + 120  # ends by itself should the test not end it
while time.time() < deadline:
    server.handle_request()
)PY";

}  // namespace

HttpServer::HttpServer() {
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char dir[] = "/tmp/dv_http_XXXXXX";
  if (!mkdtemp(dir)) return;
  dir_ = dir;
  files_ = dir_ + "/files";
  std::filesystem::create_directories(files_);
  // The temporary stream closes at the end of this statement, so the whole script is on disk
  // before Python opens it.
  std::ofstream(dir_ + "/server.py") << kScript;
  child_ = std::make_unique<dvtest::ChildProgram>(
      "/usr/bin/python3",
      std::vector<std::string>{dir_ + "/server.py", files_, dir_ + "/log.txt"});
  // Output may arrive in pieces, so the newline after the port is awaited too: "port 40" could be
  // the start of "port 40123". The find runs only once "port " has been seen.
  if (!child_->ok() || !child_->WaitFor("port ", 10000) ||
      !child_->WaitFor("\n", 2000, child_->Output().find("port "))) {
    return;
  }
  const std::string &out = child_->Output();
  // Skips the five characters of "port "; atoi stops at the newline.
  port_ = atoi(out.c_str() + out.find("port ") + 5);
}

HttpServer::~HttpServer() {
  child_.reset();  // ended by its process id first
  // With an error code, remove_all reports a failed deletion there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// Replaces a file of the same name. Keep names flat, since the script looks up only the last path
// component.
void HttpServer::WriteFile(const std::string &name, const std::string &contents) const {
  std::ofstream(files_ + "/" + name, std::ios::binary) << contents;
}

std::string HttpServer::Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

// One line per GET, written before the answer is sent; a header the client left out reads "None".
// Empty before the first request, when the log does not exist yet.
std::string HttpServer::Log() const {
  std::ifstream in(dir_ + "/log.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace cltest
