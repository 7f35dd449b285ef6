#include "protocol/Transport.h"

namespace merovix {

TConnection::~TConnection() = default;
TServerSocket::~TServerSocket() = default;
TTransport::~TTransport() = default;

void SendLine(TConnection& connection, std::string_view line) {
  if (!connection.Connected()) return;
  std::string whole;
  whole.reserve(line.size() + 2);
  whole.append(line);
  whole.append("\r\n");
  connection.Send(whole);
}

}  // namespace merovix
