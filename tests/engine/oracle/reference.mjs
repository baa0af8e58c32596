// Serves ONNX Runtime as the reference that the engine is held against. Each line of standard input
// is one job,
//     <model path> TAB <inputs path> TAB <outputs path>
// answered by one line on standard output:
//     written                  the outputs are in the outputs file, in the order of the model's
//     refused TAB <message>    ONNX Runtime does not take the file
//     failed TAB <message>     it took the file and failed to run it
// The tensors files are those of the engine server: per tensor a u32 name length, the name, a u32
// rank, the i64 dimensions and the float32 elements, little-endian.
//
//     node reference.mjs <folder that holds node_modules/onnxruntime-node>

import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const ort = createRequire(join(process.argv[2] ?? '.', 'node_modules', 'x.js'))('onnxruntime-node');

// One thread per session: the driver runs one reference per core. Its log would only fill the
// driver's: a refusal or failure comes back as an error, with its words. The graph runs node by
// node as the file writes it: ONNX Runtime's fusions depart from the operators' definitions in
// places (a Transpose before a MatMul by a vector, an AveragePool with ceil_mode after a Pad), and
// a fused operator may lack the float64 kernels of its parts.
const sessionOptions = {
  intraOpNumThreads: 1,
  interOpNumThreads: 1,
  logSeverityLevel: 4,
  graphOptimizationLevel: 'disabled',
};
ort.env.logLevel = 'fatal';

function readTensors(path) {
  const bytes = readFileSync(path);
  const tensors = [];
  for (let at = 0; at < bytes.length;) {
    const length = bytes.readUInt32LE(at);
    const name = bytes.toString('utf8', at + 4, at + 4 + length);
    at += 4 + length;
    const rank = bytes.readUInt32LE(at);
    at += 4;
    const dims = [];
    for (let i = 0; i < rank; ++i, at += 8) {
      dims.push(Number(bytes.readBigInt64LE(at)));
    }
    const count = dims.reduce((a, b) => a * b, 1);
    const data = new Float32Array(count);
    for (let i = 0; i < count; ++i, at += 4) {
      data[i] = bytes.readFloatLE(at);
    }
    tensors.push({ name, dims, data });
  }
  return tensors;
}

function writeTensors(path, tensors) {
  const parts = [];
  for (const { name, dims, data } of tensors) {
    const nameBytes = Buffer.from(name, 'utf8');
    const head = Buffer.alloc(8 + nameBytes.length + 8 * dims.length);
    head.writeUInt32LE(nameBytes.length, 0);
    nameBytes.copy(head, 4);
    head.writeUInt32LE(dims.length, 4 + nameBytes.length);
    dims.forEach((dim, i) => head.writeBigInt64LE(BigInt(dim), 8 + nameBytes.length + 8 * i));
    const values = Float32Array.from(data, Number);
    parts.push(head, Buffer.from(values.buffer, values.byteOffset, values.byteLength));
  }
  writeFileSync(path, Buffer.concat(parts));
}

const oneLine = (error) => String(error?.message ?? error).replace(/[\t\r\n]+/g, ' ');

async function serve(line) {
  const [model, inputs, outputs] = line.split('\t');
  let session;
  try {
    session = await ort.InferenceSession.create(model, sessionOptions);
  } catch (error) {
    return `refused\t${oneLine(error)}`;
  }
  try {
    const feeds = {};
    for (const { name, dims, data } of readTensors(inputs)) {
      feeds[name] = new ort.Tensor('float32', data, dims);
    }
    const results = await session.run(feeds);
    writeTensors(outputs, session.outputNames.map((name) => ({
      name, dims: results[name].dims, data: results[name].data,
    })));
    return 'written';
  } catch (error) {
    return `failed\t${oneLine(error)}`;
  } finally {
    await session.release();
  }
}

// Jobs are answered one at a time, in order.
for await (const line of createInterface({ input: process.stdin })) {
  if (line.length > 0) {
    process.stdout.write(`${await serve(line)}\n`);
  }
}
