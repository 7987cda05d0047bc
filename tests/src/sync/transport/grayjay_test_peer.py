#!/usr/bin/python3
"""A stand-in Grayjay device for the transport tests, written against the wire and record formats of Grayjay's
device-sync protocol with an independent Noise implementation (dissononce).

It listens on 127.0.0.1 (a free port), prints one JSON line with its invite, port and public key, and serves
connections until it is terminated. Like a Grayjay device it answers the version exchange and the Noise
handshakes (IK, with the pairing code in a one-way N message), authorizes devices that know its pairing code
or that it authorized before, answers a state exchange (Data 150) with its subscriptions (202) and history
(203), records the subscriptions pushed to it (one JSON line per package in --record), pings every few seconds
and keeps the session open until the other side closes it. --scenario makes it misbehave in one way.
"""

import argparse
import base64
import gzip
import json
import os
import socket
import struct
import sys
import threading
import time
import uuid

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2b import Blake2bHash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.handshakepatterns.oneway.N import NHandshakePattern
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState
from dissononce.processing.impl.cipherstate import CipherState

PING, PONG, NOTIFY, STREAM, DATA = 0, 1, 2, 3, 4
AUTHORIZED, UNAUTHORIZED = 0, 1
START, SEGMENT, END = 0, 1, 2
MAX_PACKET_PAYLOAD = 65512


def new_handshake():
    return HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2bHash()), X25519DH())


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("closed")
        data += chunk
    return data


class Session:
    def __init__(self, peer, conn):
        self.peer = peer
        self.conn = conn
        self.lock = threading.Lock()
        self.send_cs = None
        self.recv_cs = None
        self.open = True
        self.streams = {}
        self.next_stream = 0

    def write_packet(self, opcode, sub, encoding, payload, corrupt=False):
        packet = struct.pack("<IBBB", 3 + len(payload), opcode, sub, encoding) + payload
        with self.lock:
            sealed = bytearray(self.send_cs.encrypt_with_ad(b"", packet))
            if corrupt:
                sealed[-1] ^= 0x01
            self.conn.sendall(struct.pack("<I", len(sealed)) + bytes(sealed))

    def send(self, opcode, sub, payload, compress):
        encoding = 0
        if opcode == DATA and compress:
            payload = gzip.compress(payload, 6)
            encoding = 1
        if len(payload) <= MAX_PACKET_PAYLOAD:
            self.write_packet(opcode, sub, encoding, payload)
            return
        sid = self.next_stream
        self.next_stream += 1
        first = payload[:65501]
        self.write_packet(STREAM, START, 0, struct.pack("<IIBBB", sid, len(payload), opcode, sub, encoding) + first)
        offset = len(first)
        while offset < len(payload):
            part = payload[offset:offset + 65504]
            last = offset + len(part) >= len(payload)
            self.write_packet(STREAM, END if last else SEGMENT, 0, struct.pack("<II", sid, offset) + part)
            offset += len(part)

    def read_packet(self):
        length = struct.unpack("<I", recv_exact(self.conn, 4))[0]
        plain = self.recv_cs.decrypt_with_ad(b"", recv_exact(self.conn, length))
        size, opcode, sub, encoding = struct.unpack("<IBBB", plain[:7])
        assert size == len(plain) - 4
        return opcode, sub, encoding, plain[7:]

    def ping_loop(self, interval):
        while self.open:
            time.sleep(interval)
            try:
                self.write_packet(PING, 0, 0, b"")
            except OSError:
                return

    def authorize(self):
        name = self.peer.name.encode()
        conn_id = str(uuid.uuid4()).encode()
        self.write_packet(NOTIFY, AUTHORIZED, 0, bytes([len(conn_id)]) + conn_id + bytes([len(name)]) + name)


class Peer:
    def __init__(self, args):
        self.args = args
        self.dh = X25519DH()
        self.keys = self.dh.generate_keypair()
        # The key the invite advertises; in "wrong-key" it is not the key this device holds.
        self.advertised = self.dh.generate_keypair().public if args.scenario == "wrong-key" else self.keys.public
        self.pairing_code = "Hk7mQ2pX"
        self.name = args.name
        self.authorized = set()
        self.record = args.record

    def invite(self):
        info = {"publicKey": base64.b64encode(self.advertised.data).decode(), "addresses": ["127.0.0.1"],
                "port": self.port, "pairingCode": self.pairing_code}
        blob = base64.urlsafe_b64encode(json.dumps(info).encode()).decode().rstrip("=")
        return "grayjay://sync/" + blob

    def serve(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.args.scenario == "slow-reader":
            # A small window keeps most of a large push waiting in the sender's socket.
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        self.port = listener.getsockname()[1]
        print(json.dumps({"invite": self.invite(), "port": self.port,
                          "publicKey": base64.b64encode(self.advertised.data).decode()}), flush=True)
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        session = Session(self, conn)
        try:
            if self.handshake(session):
                self.run(session)
        except (EOFError, OSError, AssertionError, struct.error):
            pass
        except Exception as error:  # the cipher's own failures end the session like a real device
            print("peer session ended: %r" % error, file=sys.stderr, flush=True)
        finally:
            session.open = False
            conn.close()

    def handshake(self, session):
        conn = session.conn
        version = 3 if self.args.scenario == "old-version" else 5
        conn.sendall(struct.pack("<i", version))
        theirs = struct.unpack("<i", recv_exact(conn, 4))[0]
        if theirs < 4 or version < 4:
            return False
        size = struct.unpack("<I", recv_exact(conn, 4))[0]
        if size > 65535:
            return False
        body = recv_exact(conn, size)
        _app_id, pairing_len = struct.unpack("<II", body[:8])
        pairing = body[8:8 + pairing_len]
        ik_message = body[8 + pairing_len:]
        code = None
        ik = new_handshake()
        ik.initialize(IKHandshakePattern(), False, b"", s=self.keys)
        try:
            if pairing_len:
                n = new_handshake()
                n.initialize(NHandshakePattern(), False, b"", s=self.keys)
                payload = bytearray()
                n.read_message(pairing, payload)
                code = bytes(payload).decode()
            ik.read_message(ik_message, bytearray())
        except Exception:
            if self.args.scenario == "wrong-key":
                # An impostor that answers anyway: it cannot make a valid reply without the dialled key.
                forged = os.urandom(48)
                conn.sendall(struct.pack("<I", len(forged)) + forged)
                time.sleep(0.5)
            return False
        key = bytes(ik.rs.data)
        if key not in self.authorized and code != self.pairing_code:
            return False
        reply = bytearray()
        cs1, cs2 = ik.write_message(b"", reply)
        conn.sendall(struct.pack("<I", len(reply)) + bytes(reply))
        session.recv_cs, session.send_cs = cs1, cs2
        session.remote_key = key
        return True

    def run(self, session):
        scenario = self.args.scenario
        # These two keep pinging faster than the other side's socket time-out, as a busy device would.
        interval = 0.2 if scenario in ("ping-only", "slow-authorization") else self.args.ping_interval
        threading.Thread(target=session.ping_loop, args=(interval,), daemon=True).start()
        if scenario == "unauthorized":
            session.write_packet(NOTIFY, UNAUTHORIZED, 0, b"")
        elif scenario == "slow-authorization":
            threading.Timer(self.args.delay, session.authorize).start()
        else:
            session.authorize()
            self.authorized.add(session.remote_key)
            # Grayjay announces its own state right after authorizing; a client that closes with this unread
            # makes the kernel reset the connection.
            state = {"publicKey": base64.b64encode(self.keys.public.data).decode(), "lastHistory": 0}
            session.send(DATA, 150, json.dumps(state).encode(), True)
            if scenario == "slow-reader":
                # A busy device: what the other side sends waits in the socket for a moment.
                time.sleep(0.5)
        while True:
            opcode, sub, encoding, payload = session.read_packet()
            if opcode == PING:
                session.write_packet(PONG, 0, 0, b"")
            elif opcode == STREAM:
                carried = self.reassemble(session, sub, payload)
                if carried:
                    self.on_data(session, *carried)
            elif opcode == DATA:
                self.on_data(session, sub, encoding, payload)

    def reassemble(self, session, sub, payload):
        sid, second = struct.unpack("<II", payload[:8])
        if sub == START:
            opcode, csub, encoding = payload[8], payload[9], payload[10]
            session.streams[sid] = [second, opcode, csub, encoding, bytearray(payload[11:])]
            return None
        stream = session.streams[sid]
        assert second == len(stream[4])
        stream[4] += payload[8:]
        if sub == END:
            del session.streams[sid]
            assert len(stream[4]) == stream[0]
            if stream[1] == DATA:
                return stream[2], stream[3], bytes(stream[4])
        return None

    def on_data(self, session, sub, encoding, payload):
        if encoding == 1:
            payload = gzip.decompress(payload)
        if sub == 202:
            if self.record:
                with open(self.record, "a") as out:
                    out.write(payload.decode() + "\n")
            return
        if sub != 150:
            return
        scenario = self.args.scenario
        if scenario == "ping-only":
            return
        if scenario == "bad-tag":
            session.write_packet(DATA, 202, 0, b"{}", corrupt=True)
            return
        if scenario == "oversized-frame":
            session.conn.sendall(struct.pack("<I", 65536) + bytes(100))
            return
        if scenario == "gzip-bomb":
            bomb = gzip.compress(bytes(8 * 1024 * 1024 + 1), 9)
            session.write_packet(DATA, 202, 1, bomb)
            return
        session.send(DATA, 202, json.dumps(self.subscriptions_package()).encode(), True)
        session.send(DATA, 203, json.dumps(self.history()).encode(), True)

    def subscription_urls(self):
        if self.args.scenario == "large":
            # Distinct, poorly compressible links: the package travels as a stream even after gzip.
            return ["https://www.youtube.com/channel/UC" + base64.urlsafe_b64encode(os.urandom(16)).decode()
                    for _ in range(4000)]
        return ["https://www.youtube.com/channel/UCgrayjay1", "https://www.youtube.com/@grayjay2"]

    def subscriptions_package(self):
        subscriptions = []
        for url in self.subscription_urls():
            channel = {"id": {"platform": "YouTube", "value": url, "pluginId": None, "claimType": 2},
                       "name": "Creator", "thumbnail": None, "banner": None, "subscribers": 12,
                       "description": None, "url": url, "links": {}}
            subscriptions.append({"channel": channel, "creationTime": 1700000000, "doNotifications": False})
        return {"subscriptions": subscriptions, "subscriptionRemovals": {"https://www.youtube.com/@gone": 1690000000}}

    def history(self):
        return [
            {"video": {"url": "https://www.youtube.com/watch?v=abc123", "name": "One"}, "position": 10,
             "date": 1700000100},
            {"video": None, "position": 0, "date": 1700000200},
            {"video": {"name": "no url"}, "position": 0, "date": 1700000300},
            {"video": {"url": "https://www.youtube.com/watch?v=def456"}, "position": 3, "date": 1700000400},
        ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", default="normal")
    parser.add_argument("--record", default="")
    parser.add_argument("--name", default="Pixel-Test")
    parser.add_argument("--ping-interval", type=float, default=5.0)
    parser.add_argument("--delay", type=float, default=10.0)
    Peer(parser.parse_args()).serve()


if __name__ == "__main__":
    main()
