// The page the kiosk shows while the portal cannot be reached, in place of
// the browser's own error page. It names no address, no error and no
// engine, has no link and no script, and needs nothing from the network.
#include "platform/resources.h"
#include "res/resource.h"

namespace nilo {

namespace {

const char16_t kOfflinePage[] = uR"(<!DOCTYPE html>
<html lang="ko">
<head>
<meta charset="utf-8">
<title>Nilo-VOD</title>
<style>
html, body { margin: 0; height: 100%; background: #1f3a5f; color: #ffffff; cursor: default;
             font-family: sans-serif; user-select: none; -webkit-user-select: none; }
main { position: absolute; top: 50%; left: 0; right: 0; transform: translateY(-50%); text-align: center; }
h1 { margin: 0 0 0.6em; font-size: 40px; font-weight: bold; }
p { margin: 0 0 0.4em; font-size: 24px; }
.en { margin-top: 2.4em; }
.en h1 { font-size: 32px; }
.en p { font-size: 20px; }
</style>
</head>
<body>
<main>
<section>
<h1>서비스에 연결할 수 없습니다</h1>
<p>영상 서비스에 지금 연결할 수 없습니다.</p>
<p>이 좌석은 스스로 다시 연결을 시도합니다. 잠시만 기다려 주십시오.</p>
</section>
<section class="en" lang="en">
<h1>The service cannot be reached</h1>
<p>The video service cannot be reached just now.</p>
<p>This seat will try again by itself. Please wait a moment.</p>
</section>
</main>
</body>
</html>
)";

}  // namespace

std::u16string LoadHtmlResource(UINT id) { return id == IDR_OFFLINE_PAGE ? kOfflinePage : std::u16string(); }

}  // namespace nilo
