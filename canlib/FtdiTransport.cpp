// FTDI USB transport over libftdi1, which is loaded with dlopen on the first USB open: the
// library itself loads on machines without libftdi1, and only a USB open then fails.
#include "canlib/FtdiTransport.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "canlib/Transport.h"

#if __has_include(<libftdi1/ftdi.h>)
#include <libftdi1/ftdi.h>
#define TARVOX_HAVE_FTDI_H 1
#endif

namespace tarvox {

int chooseFtdiDevice(const std::vector<std::string>& descriptions) {
  if (descriptions.size() == 1) return 0;
  for (size_t i = 0; i < descriptions.size(); ++i)
    if (descriptions[i].rfind("KVT", 0) == 0) return static_cast<int>(i);
  return -1;
}

namespace {
std::mutex g_nameLock;
std::string g_libraryName = "libftdi1.so.2";
}  // namespace

void setFtdiLibraryName(const std::string& name) {
  std::lock_guard g(g_nameLock);
  g_libraryName = name;
}

#ifndef TARVOX_HAVE_FTDI_H

std::unique_ptr<Transport> openFtdiTransport(const OpenParams&) { return nullptr; }

#else

namespace {

struct FtdiApi {
  ftdi_context* (*new_)();
  void (*free_)(ftdi_context*);
  int (*find_all)(ftdi_context*, ftdi_device_list**, int, int);
  void (*list_free)(ftdi_device_list**);
  int (*get_strings)(ftdi_context*, libusb_device*, char*, int, char*, int, char*, int);
  int (*open_dev)(ftdi_context*, libusb_device*);
  int (*close_)(ftdi_context*);
  int (*set_latency)(ftdi_context*, unsigned char);
  int (*set_baudrate)(ftdi_context*, int);
  int (*set_line)(ftdi_context*, ftdi_bits_type, ftdi_stopbits_type, ftdi_parity_type);
  int (*set_flow)(ftdi_context*, int);
  int (*set_dtr)(ftdi_context*, int);
  int (*set_rts)(ftdi_context*, int);
  int (*poll_modem)(ftdi_context*, unsigned short*);
  int (*write)(ftdi_context*, const unsigned char*, int);
  int (*read)(ftdi_context*, unsigned char*, int);
  int (*flushInput)(ftdi_context*);
};

// Binds libftdi1 once; null when it is missing or lacks a call.
const FtdiApi* ftdiApi() {
  static std::mutex lock;
  static FtdiApi api;
  static bool ok = false;
  std::lock_guard g(lock);
  if (ok) return &api;  // a missing library is looked for again on the next open
  std::string name;
  {
    std::lock_guard n(g_nameLock);
    name = g_libraryName;
  }
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  auto bind = [h](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, symbol));
    return fn != nullptr;
  };
  ok = bind(api.new_, "ftdi_new") && bind(api.free_, "ftdi_free") && bind(api.find_all, "ftdi_usb_find_all") &&
       bind(api.list_free, "ftdi_list_free") && bind(api.get_strings, "ftdi_usb_get_strings") &&
       bind(api.open_dev, "ftdi_usb_open_dev") && bind(api.close_, "ftdi_usb_close") &&
       bind(api.set_latency, "ftdi_set_latency_timer") && bind(api.set_baudrate, "ftdi_set_baudrate") &&
       bind(api.set_line, "ftdi_set_line_property") && bind(api.set_flow, "ftdi_setflowctrl") &&
       bind(api.set_dtr, "ftdi_setdtr") && bind(api.set_rts, "ftdi_setrts") &&
       bind(api.poll_modem, "ftdi_poll_modem_status") && bind(api.write, "ftdi_write_data") &&
       bind(api.read, "ftdi_read_data");
  // Only the receive side is purged on close: the transmit side may still hold the close command.
  if (ok && !bind(api.flushInput, "ftdi_tciflush")) ok = bind(api.flushInput, "ftdi_usb_purge_rx_buffer");
  if (!ok) dlclose(h);
  return ok ? &api : nullptr;
}

class FtdiTransport final : public Transport {
 public:
  FtdiTransport(const FtdiApi& api, ftdi_context* ctx) : api_(api), ctx_(ctx) {}
  ~FtdiTransport() override { close(); }

  bool write(const uint8_t* bytes, size_t n, int timeoutMs) override {
    if (!ctx_ || stop_.load()) return false;
    if (!waitForCts([this] {
          unsigned short st = 0;
          return api_.poll_modem(ctx_, &st) < 0 ? -1 : (st & 0xFF);
        }))
      return false;
    ctx_->usb_write_timeout = timeoutMs;
    return api_.write(ctx_, bytes, static_cast<int>(n)) == static_cast<int>(n);
  }

  Input read(std::vector<uint8_t>& out) override {
    // The chip answers every latency period (2 ms), so this returns often enough to see a stop.
    unsigned char buf[512];
    while (!stop_.load()) {
      const int got = api_.read(ctx_, buf, sizeof buf);
      if (got < 0) return Input::Ended;
      if (got > 0) {
        out.insert(out.end(), buf, buf + got);
        return Input::Bytes;
      }
    }
    return Input::Stopped;
  }

  void requestStop() override { stop_.store(true); }

  void close() override {
    if (!ctx_) return;
    (void)api_.set_dtr(ctx_, 0);
    (void)api_.flushInput(ctx_);
    (void)api_.close_(ctx_);
    api_.free_(ctx_);
    ctx_ = nullptr;
  }

 private:
  const FtdiApi& api_;
  ftdi_context* ctx_;
  std::atomic<bool> stop_{false};
};

}  // namespace

std::unique_ptr<Transport> openFtdiTransport(const OpenParams& p) {
  const FtdiApi* api = ftdiApi();
  if (!api) return nullptr;
  ftdi_context* ctx = api->new_();
  if (!ctx) return nullptr;
  ftdi_device_list* list = nullptr;
  const int count = api->find_all(ctx, &list, 0, 0);  // 0, 0: the FTDI chips' own ids
  libusb_device* chosen = nullptr;
  if (count > 0) {
    std::vector<std::string> descriptions;
    std::vector<libusb_device*> devices;
    bool failed = false;
    for (ftdi_device_list* d = list; d; d = d->next) {
      char description[64] = {};
      if (api->get_strings(ctx, d->dev, nullptr, 0, description, sizeof description, nullptr, 0) < 0) {
        failed = true;
        break;
      }
      descriptions.emplace_back(description);
      devices.push_back(d->dev);
    }
    const int index = failed ? -1 : chooseFtdiDevice(descriptions);
    if (index >= 0) chosen = devices[static_cast<size_t>(index)];
  }
  bool ok = chosen && api->open_dev(ctx, chosen) == 0;
  if (list) api->list_free(&list);
  if (!ok) {
    api->free_(ctx);
    return nullptr;
  }
  ctx->usb_read_timeout = 100;
  (void)api->set_latency(ctx, 2);
  ok = api->set_baudrate(ctx, static_cast<int>(p.speedOrAddress)) == 0 &&
       api->set_line(ctx, BITS_8, STOP_BIT_1, NONE) == 0 && api->set_flow(ctx, SIO_DISABLE_FLOW_CTRL) == 0;
  if (!ok) {
    (void)api->close_(ctx);
    api->free_(ctx);
    return nullptr;
  }
  (void)api->set_rts(ctx, 1);
  (void)api->set_dtr(ctx, 1);
  return std::make_unique<FtdiTransport>(*api, ctx);
}

#endif

}  // namespace tarvox
