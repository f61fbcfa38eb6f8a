// The cost of the SOAP layer over a plain HTTP exchange: the median time of a
// GetDepart call through the console's SOAP client (envelope written, reply
// read and checked) against a bare HTTP POST of the same envelope to the same
// endpoint, each over its own kept-open connection to a local qorx-host, in the
// same run. Prints both medians and their ratio.
//
//   soap_call [calls]     (default 2000 of each)

#include "console/service/ServiceClients.h"
#include "console/service/SoapEnvelope.h"
#include "core/HttpClient.h"
#include "tests/support/HostProcess.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;

    HostProcess host;
    host.signIn(); // GetDepart is answered within an agent's session
    DeploySettings settings;
    settings.serviceBase = host.baseUrl();

    const auto port = ServiceClients::companyData(settings, host.sessionCookies());
    SoapClient &client = port->client();
    const QString company = QStringLiteral("C1001");

    // The same request by hand: envelope, headers, endpoint.
    const contract::Port &appFun = client.port();
    const QByteArray envelope =
        soap::buildRequest(appFun, *appFun.operation(QStringLiteral("GetDepart")), {company});
    const HttpClient::Headers headers = client.requestHeaders(QStringLiteral("GetDepart"));
    const QString endpoint = client.endpoint();
    HttpClient plain(settings.timeouts, host.sessionCookies());

    qsizetype replyBytes = 0;
    const auto soapCall = [&] { return port->GetDepart(company).size(); };
    const auto plainPost = [&] {
        const HttpResponse r = plain.post(endpoint, envelope, headers);
        if (r.status != 200)
            throw std::runtime_error("plain POST failed");
        return r.body.size();
    };

    for (int i = 0; i < 100; ++i) { // warm both connections and the host
        soapCall();
        replyBytes = plainPost();
    }

    // Alternate the two, so both see the same state of the machine.
    std::vector<double> soapTimes, plainTimes;
    soapTimes.reserve(size_t(calls));
    plainTimes.reserve(size_t(calls));
    for (int i = 0; i < calls; ++i) {
        auto t0 = Clock::now();
        soapCall();
        auto t1 = Clock::now();
        plainPost();
        auto t2 = Clock::now();
        soapTimes.push_back(micros(t1 - t0));
        plainTimes.push_back(micros(t2 - t1));
    }

    const double soapMedian = percentile(soapTimes, 0.5);
    const double plainMedian = percentile(plainTimes, 0.5);
    std::printf("GetDepart over a kept-open connection, %d calls each, reply %lld bytes\n", calls,
                static_cast<long long>(replyBytes));
    std::printf("  SOAP client call   median %8.1f us   p90 %8.1f us\n", soapMedian,
                percentile(soapTimes, 0.9));
    std::printf("  plain HTTP POST    median %8.1f us   p90 %8.1f us\n", plainMedian,
                percentile(plainTimes, 0.9));
    std::printf("  ratio SOAP / plain %.2fx (goal <= 1.20x)\n", soapMedian / plainMedian);
    return 0;
}
