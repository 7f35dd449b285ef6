#include "protocol/Transport.h"

namespace merovix {

TConnection::~TConnection() = default;
TServerSocket::~TServerSocket() = default;
TTransport::~TTransport() = default;

}  // namespace merovix
