// Runs the independent ML-KEM-768 of @noble/post-quantum for mlkem768_test.cc.
// Usage: node mlkem768_noble.mjs <folder holding node_modules/@noble/post-quantum>
// Reads {"cases": [{d, z, m, our_ek, our_dk, our_ct, tampered_ct}]} (hex) on standard input and
// writes {"results": [{ek, dk, ct, ss, ss_of_our_ct, ss_of_tampered_ct}]} (lower-case hex):
//   ek, dk      keys generated from the seed d || z
//   ct, ss      encapsulation to our_ek with the message m
//   ss_of_*     decapsulation of our ciphertexts with our_dk
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const folder = process.argv[2];
const moduleUrl = pathToFileURL(join(folder, 'node_modules/@noble/post-quantum/ml-kem.js'));
const { ml_kem768 } = await import(moduleUrl.href);

const bytes = (hex) => Uint8Array.from(Buffer.from(hex, 'hex'));
const hex = (value) => Buffer.from(value).toString('hex');

const input = JSON.parse(readFileSync(0, 'utf8'));
const results = input.cases.map((c) => {
  const seed = new Uint8Array([...bytes(c.d), ...bytes(c.z)]);
  const { publicKey, secretKey } = ml_kem768.keygen(seed);
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(bytes(c.our_ek), bytes(c.m));
  return {
    ek: hex(publicKey),
    dk: hex(secretKey),
    ct: hex(cipherText),
    ss: hex(sharedSecret),
    ss_of_our_ct: hex(ml_kem768.decapsulate(bytes(c.our_ct), bytes(c.our_dk))),
    ss_of_tampered_ct: hex(ml_kem768.decapsulate(bytes(c.tampered_ct), bytes(c.our_dk))),
  };
});
process.stdout.write(JSON.stringify({ results }));
