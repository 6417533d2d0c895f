// The TDS server over the fake engine, for trying clients by hand:
//   sim-fake-server [--tds71]   prints "listening on 127.0.0.1:PORT"

#include "FakeEngine.h"
#include "sim/net/Server.h"

#include <asio.hpp>

#include <cstring>
#include <iostream>

int main(int argc, char **argv)
{
    const bool tds71 = argc > 1 && std::strcmp(argv[1], "--tds71") == 0;
    simtest::FakeEngine engine(tds71 ? 0x71000001 : 0x74000004);
    asio::io_context io(1);
    sim::net::Options options;
    options.port = 0;
    sim::net::Server server(io, engine, options);
    server.start();
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code &, int) {
        server.stop();
        io.stop();
    });
    std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;
    io.run();
    return 0;
}
