// The client side of downloads over the connection: one svc_download message per
// block, read as the client reads it, acknowledged block by block.
#include "download.h"

#include <cstdio>

#include "tc_local.h"

namespace testclient {

namespace {

const int kMaxChunk = 16384;

bool HasArchiveSignature(const std::string &data) {
  return data.size() >= 22 && data[0] == 'P' && data[1] == 'K' &&
         ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6));
}

}  // namespace

Downloader::Downloader(Client *client) : client_(client) {
  client_->SetDownloadHandler(&Downloader::Handle, this);
}

Downloader::~Downloader() { client_->SetDownloadHandler(nullptr, nullptr); }

void Downloader::Begin(const std::vector<std::string> &remoteNames) {
  pending_ = remoteNames;
  complete_ = false;
  refusal_.clear();
  failure_.clear();
  files_.clear();
  // A client fetching what its gamestate names waits in the connected state: no user
  // commands, so the server does not bring it into the game meanwhile.
  if (client_->data()->state > TC_CONNECTED) {
    client_->data()->state = TC_CONNECTED;
  }
  Next();
}

void Downloader::Next() {
  if (pending_.empty()) {
    active_ = false;
    complete_ = true;
    client_->AddReliableCommand("donedl");
    return;
  }
  files_.push_back(DownloadedFile{pending_.front(), 0, std::string()});
  pending_.erase(pending_.begin());
  block_ = 0;
  active_ = true;
  client_->AddReliableCommand("download " + files_.back().remoteName);
}

bool Downloader::Handle(Client *, msg_t *msg, void *context) {
  return static_cast<Downloader *>(context)->Parse(msg);
}

bool Downloader::Parse(msg_t *msg) {
  if (!active_) {
    // "Server sending download, but no download was requested"
    unrequested_++;
    client_->AddReliableCommand("stopdl");
    return false;
  }
  DownloadedFile &file = files_.back();
  const int block = MSG_ReadShort(msg);  // 16 bits, read signed as the message gives it
  if ((block & 0xFFFF) == 0 && block_ == 0) {
    file.announcedSize = MSG_ReadLong(msg);
    if (file.announcedSize < 0) {
      refusal_ = MSG_ReadString(msg);
      active_ = false;
      pending_.clear();
      return false;
    }
  }
  const int chunk = MSG_ReadShort(msg);
  if (chunk < 0 || chunk > kMaxChunk) {
    char text[96];
    snprintf(text, sizeof(text), "CL_ParseDownload: Invalid size %d for download chunk", chunk);
    failure_ = text;
    active_ = false;
    pending_.clear();
    return false;
  }
  std::string data((size_t)chunk, '\0');
  if (chunk > 0) {
    MSG_ReadData(msg, &data[0], chunk);
  }
  if ((block & 0xFFFF) != (block_ & 0xFFFF)) {
    // A block after a lost one: the server sends it again.
    outOfOrder_++;
    return true;
  }
  if (block_ == 0 && !HasArchiveSignature(data)) {
    failure_ = "Invalid pak signature for " + file.remoteName;
    client_->AddReliableCommand("stopdl");
    Next();
    return true;
  }
  client_->AddReliableCommand("nextdl " + std::to_string(block));
  block_++;
  blocks_++;
  if (chunk > 0) {
    file.data += data;
    return true;
  }
  // The end: the acknowledgement goes out at once, then the next file.
  client_->SendPacket();
  client_->SendPacket();
  Next();
  return true;
}

}  // namespace testclient
