// URLs: splitting, URL-encoding, the request target, and the connection to
// the URL's host.
#include <cstring>

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "net/HTTPDownload.h"

namespace {

constexpr int DefaultHTTPPort = 80;
constexpr int PortTextBytes = 16;
constexpr char HexDigits[] = "0123456789ABCDEF";

// Copies `length` bytes and a terminator when they fit `size`.
bool CopyBounded(char* out, size_t size, const char* from, size_t length) {
  // A length equal to `size` is refused, since the terminator needs the last byte.
  if (length >= size) return false;
  std::memcpy(out, from, length);
  out[length] = '\0';
  return true;
}

// Mode 1 also escapes '/', ':' and '%', for text that is a single value; the other modes keep
// them, so a path's separators and the escapes it already has survive.
bool KeptInURL(unsigned char c, int mode) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c == '.' || c == '_' || c == '-' || c == '*') return true;
  return mode != 1 && (c == '/' || c == ':' || c == '%');
}

// One plain file name that a caller may join to a folder: no separator or
// drive mark, not "." or "..", no control byte. A '\\' counts also as the
// trail byte of a two-byte character, as a path layer may not know one.
bool IsPlainFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    return false;
  }
  for (const char* p = name; *p != '\0'; p++) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == '/' || c == ':' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Encodes a path in place after checking that the result fits `size`.
bool EncodePathInPlace(char* path, size_t size) {
  // Encoding grows the text where it lies and checks no bound itself, so a counting pass comes
  // first. The count leaves out the terminator, hence >=.
  if (static_cast<size_t>(EncodeURLText(path, 0, 1)) >= size) return false;
  EncodeURLText(path, 0, 0);
  return true;
}

}  // namespace

// Splits "//host:8080/a/b.zip" into "host", "/a/b.zip", "b.zip" and 8080; whatever stands before
// the "//" is ignored. Outputs that are null get local buffers, so a part that is too long fails
// the call even when the caller does not want it. The caller's buffers must have the full
// HTTPHostBytes, HTTPRequestPathBytes and HTTPFileNameBytes.
int SplitURL(const char* url, char* host, char* path, char* fileName, int* port) {
  char hostBuffer[HTTPHostBytes], pathBuffer[HTTPRequestPathBytes], fileBuffer[HTTPFileNameBytes];
  int portValue = -1;
  if (host == nullptr) host = hostBuffer;
  if (path == nullptr) path = pathBuffer;
  if (fileName == nullptr) fileName = fileBuffer;
  if (url == nullptr) return -1;
  const char* slashes = std::strstr(url, "//");
  if (slashes == nullptr) return -1;
  const char* rest = slashes + 2;
  const char* end = rest;
  while (*end != '\0' && *end != '/') {
    const auto* byte = reinterpret_cast<const unsigned char*>(end);
    // Steps over a two-byte character whole, but over a lead byte at the very end alone, or the
    // walk would pass the terminator.
    end += IsLeadByte(byte, SystemState.TwoByteMode) && end[1] != '\0' ? 2 : 1;
  }
  // A URL that ends with its host asks for the root. The path therefore starts with '/' in either
  // case, and the strrchr below always finds one.
  const char* pathStart = *end != '\0' ? end : "/";
  size_t hostLength = static_cast<size_t>(end - rest);
  // Searches the host part only, so a ':' in the path is not taken for a port mark.
  if (const void* colon = std::memchr(rest, ':', hostLength)) {
    const char* digits = static_cast<const char*>(colon) + 1;
    char portText[PortTextBytes];
    const size_t digitCount = static_cast<size_t>(end - digits);
    CopyBounded(portText, sizeof portText, digits,
                digitCount < sizeof portText ? digitCount : sizeof portText - 1);
    portValue = ParseDecimalInt(portText);
    // A port of 0 or less counts as none named, and the callers see -1.
    if (portValue <= 0) portValue = -1;
    hostLength = static_cast<size_t>(static_cast<const char*>(colon) - rest);
  }
  const char* lastSlash = std::strrchr(pathStart, '/');
  // Nothing after the last '/', or no plain name there: "index.htm".
  const char* name = IsPlainFileName(lastSlash + 1) ? lastSlash + 1 : "index.htm";
  if (!CopyBounded(host, HTTPHostBytes, rest, hostLength) ||
      !CopyBounded(path, HTTPRequestPathBytes, pathStart, std::strlen(pathStart)) ||
      !CopyBounded(fileName, HTTPFileNameBytes, name, std::strlen(name))) {
    return -1;
  }
  // Written only on success; the text outputs may already be filled when a later one does not fit.
  if (port != nullptr) *port = portValue;
  return 0;
}

// Returns the encoded length without the terminator; with countOnly the text stays as it is. In
// mode 0 "a b!" becomes "a+b%21" and the result is 6. The buffer must have room for the growth,
// which a counting call measures beforehand.
int EncodeURLText(char* text, int mode, int countOnly) {
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  int count = 0;
  for (size_t i = 0; bytes[i] != '\0';) {
    const unsigned char c = bytes[i];
    if (c == ' ' || KeptInURL(c, mode)) {
      if (c == ' ' && !countOnly) bytes[i] = '+';
      count++;
      i++;
      continue;
    }
    // Mode 0 escapes a two-byte character whole, even when its trail byte is a letter: the bytes
    // 83 41 become "%83%41", where mode 1 gives "%83A". A lead byte just before the terminator is
    // escaped alone.
    const int escaped =
        mode == 0 && IsLeadByte(bytes + i, SystemState.TwoByteMode) && bytes[i + 1] != '\0' ? 2 : 1;
    for (int k = 0; k < escaped; k++) {
      count += 3;
      if (countOnly) {
        i++;
        continue;
      }
      // The rest of the text, its terminator too, moves up by two.
      const unsigned char byte = bytes[i];
      MoveBytes(bytes + i + 3, bytes + i + 1, std::strlen(text + i + 1) + 1);
      bytes[i] = '%';
      bytes[i + 1] = static_cast<unsigned char>(HexDigits[byte >> 4]);
      bytes[i + 2] = static_cast<unsigned char>(HexDigits[byte & 0x0F]);
      // Passes the escape just written, so its own characters are not looked at again and i stands
      // on the next source byte.
      i += 3;
    }
  }
  return count;
}

int MakeHTTPRequestTarget(const char* url, int proxyMode, char* host, char* path, char* fileName,
                          int* port) {
  char hostBuffer[HTTPHostBytes], pathBuffer[HTTPRequestPathBytes];
  int portBuffer = 0;
  if (host == nullptr) host = hostBuffer;
  if (path == nullptr) path = pathBuffer;
  if (port == nullptr) port = &portBuffer;
  // An empty host is the sign that no proxy was chosen: it is still empty below when proxyMode is
  // not 1 or when ProxyHost is empty, and both cases then take the direct way.
  host[0] = '\0';
  if (proxyMode == 1) {
    char urlHost[HTTPHostBytes], urlPath[HTTPRequestPathBytes], target[HTTPRequestPathBytes * 2];
    int urlPort = -1;
    if (SplitURL(url, urlHost, urlPath, fileName, &urlPort) != 0 ||
        !EncodePathInPlace(urlPath, sizeof urlPath)) {
      return -1;
    }
    char portText[PortTextBytes] = "";
    // The port appears in the absolute target only when the URL names one; the default of 80 is
    // not spelled out.
    if (urlPort != -1) FormatString(portText, sizeof portText, ":%d", urlPort);
    FormatString(target, sizeof target, "http://%s%s%s", urlHost, portText, urlPath);
    if (!CopyBounded(path, HTTPRequestPathBytes, target, std::strlen(target))) return -1;
    const HTTPDownloadStateRecord& state = HTTPDownloadState;
    if (!CopyBounded(host, HTTPHostBytes, state.ProxyHost,
                     strnlen(state.ProxyHost, sizeof state.ProxyHost))) {
      return -1;
    }
    *port = state.ProxyPort;
  }
  if (host[0] == '\0') {
    // No proxy host is set: the URL's own host.
    if (SplitURL(url, host, path, fileName, port) != 0) return -1;
    // SplitURL's -1 means that the URL named no port.
    if (*port == -1) *port = DefaultHTTPPort;
    if (!EncodePathInPlace(path, HTTPRequestPathBytes)) return -1;
  }
  return 0;
}

// Chains MakeHTTPRequestTarget, ResolveHostAddress and OpenNewNetWorkConnection, logging whichever
// step fails. Everything is gathered in locals and copied out at the end, so a failed call leaves
// the caller's outputs untouched.
int ConnectHTTPHost(const char* url, int proxyMode, IPv4Address* address, char* host, char* path,
                    char* fileName, int* port) {
  char targetHost[HTTPHostBytes], targetPath[HTTPRequestPathBytes], targetFile[HTTPFileNameBytes];
  int targetPort = 0;
  if (MakeHTTPRequestTarget(url, proxyMode, targetHost, targetPath, targetFile, &targetPort) != 0) {
    char text[1024];
    FormatString(text, sizeof text, "ＵＲＬ %s の解析に失敗しました\n", url != nullptr ? url : "");
    return WriteAppLog(text);
  }
  IPv4Address resolved{};
  if (ResolveHostAddress(targetHost, &resolved) != 0) {
    return WriteAppLogFormat("ダウンロード先ホスト %s が見つかりませんでした", targetHost);
  }
  // Framing and auto-close are global settings that a record takes over when it is made. HTTP
  // needs a raw stream without length prefixes, and with auto-close off a connection the server
  // has dropped stays open for its last bytes. Both settings go back before the handle is tested,
  // so a failed connect restores them too.
  const int framing = GetNetWorkFraming();
  const int autoClose = GetNetWorkAutoClose();
  SetNetWorkFraming(0);
  SetNetWorkAutoClose(0);
  // A connection of its own: a shared one could mix two responses in one stream.
  const int handle = OpenNewNetWorkConnection(&resolved, targetPort);
  SetNetWorkFraming(framing);
  SetNetWorkAutoClose(autoClose);
  if (handle == -1) {
    return WriteAppLogFormat("ダウンロード先ホスト %s への接続に失敗しました", targetHost);
  }
  if (host != nullptr) CopyString(host, targetHost);
  if (path != nullptr) CopyString(path, targetPath);
  if (fileName != nullptr) CopyString(fileName, targetFile);
  if (port != nullptr) *port = targetPort;
  if (address != nullptr) *address = resolved;
  return handle;
}
