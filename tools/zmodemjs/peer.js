// zmodem.js under Node as the far end of a line, on standard input and output, for the
// ZMODEM tests: it plays a browser terminal's part, so it waits for the other side to
// start. `node peer.js receive DIR` takes the files the other side sends (after its
// ZRQINIT) into DIR; `node peer.js send FILE...` sends the files once the other side's
// ZRINIT asks for them. Exits 0 when the session ended well, 1 on an error, 2 after
// --limit seconds (default 60).
"use strict";

const fs = require("fs");
const path = require("path");
const Zmodem = require("zmodem.js");

const args = process.argv.slice(2);
let limit = 60;
if (args[0] === "--limit") {
  limit = Number(args[1]);
  args.splice(0, 2);
}
const [mode, ...rest] = args;
setTimeout(() => process.exit(2), limit * 1000).unref();

function fail(error) {
  process.stderr.write("zmodem.js peer: " + (error && error.stack ? error.stack : error) + "\n");
  process.exit(1);
}

async function sendFiles(session, files) {
  let bytesLeft = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  for (let i = 0; i < files.length; ++i) {
    const data = fs.readFileSync(files[i]);
    const stat = fs.statSync(files[i]);
    const xfer = await session.send_offer({
      name: path.basename(files[i]),
      size: data.length,
      mtime: Math.floor(stat.mtimeMs / 1000),
      files_remaining: files.length - i,
      bytes_remaining: bytesLeft,
    });
    bytesLeft -= data.length;
    if (!xfer) continue;  // skipped by the receiver
    for (let at = 0; at < data.length; at += 8192) xfer.send(data.subarray(at, at + 8192));
    await xfer.end();
  }
  await session.close();
}

function receiveFiles(session, dir) {
  session.on("offer", (xfer) => {
    const chunks = [];
    xfer.on("input", (payload) => chunks.push(Buffer.from(payload)));
    xfer.accept().then(() => {
      fs.writeFileSync(path.join(dir, path.basename(xfer.get_details().name)), Buffer.concat(chunks));
    }, fail);
  });
  session.on("session_end", () => setTimeout(() => process.exit(0), 200));
  session.start();
}

const sentry = new Zmodem.Sentry({
  to_terminal() {},
  sender(octets) {
    process.stdout.write(Buffer.from(octets));
  },
  on_retract() {},
  on_detect(detection) {
    const session = detection.confirm();
    if (session.type === "send") {
      if (mode !== "send") return fail("asked to send, told to " + mode);
      sendFiles(session, rest).then(() => setTimeout(() => process.exit(0), 200), fail);
    } else {
      if (mode !== "receive") return fail("asked to receive, told to " + mode);
      receiveFiles(session, rest[0] || ".");
    }
  },
});

process.stdin.on("data", (data) => {
  try {
    sentry.consume(Array.from(data));
  } catch (error) {
    fail(error);
  }
});
process.stdin.on("end", () => process.exit(1));
