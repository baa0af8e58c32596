"""Holds the engine against ONNX Runtime on generated files.

Each case is a generator and a seed: random graphs of the operators that the engine takes
(random_graphs.py) or PyTorch exports of camera-network blocks (torch_blocks.py). ONNX Runtime runs
the file on standard-normal inputs drawn from the seed; a file that it does not run is not judged.
The engine must then match its outputs within 1e-4 of max(max |output|, 1), or refuse the file at
load in a line that names a node or value of the file. Jobs run on all cores.

    oracle.py <settings> campaign [N] [--first SEED] [--out FOLDER]
        N seeds of random graphs and N/10 of PyTorch blocks; writes each failure reduced
    oracle.py <settings> sample [--known FILE]
        the fixed sample of the tests: fails on a failure that the list does not hold, on a listed
        case that no longer fails, and on an operator that the sample never reaches
    oracle.py <settings> known --write FILE
        runs the sample and writes the list of the cases that fail, with their reduced cause
    oracle.py <settings> case GENERATOR SEED
        judges one case and prints its reduced form
"""

import sys

sys.dont_write_bytecode = True  # the sources stay as they are in the tree

# pylint: disable=wrong-import-position
import argparse
import collections
import importlib
import multiprocessing
import multiprocessing.util
import os
import re
import shutil
import tempfile
import time

import onnx

import judging
import reduction

GENERATORS = {'graphs': 'random_graphs', 'torch': 'torch_blocks'}
HERE = os.path.dirname(os.path.abspath(__file__))

# The fixed sample of the tests. Exports by PyTorch take longer to make than random graphs.
SAMPLE = {'graphs': range(0, 5000), 'torch': range(0, 500)}
# The share of the sample that ONNX Runtime may leave unrun: beyond it, the reference is broken.
MOST_UNJUDGED = 0.1
# How many more times a file is judged where one run may not show that it fails.
RETRIES = 2
# A campaign starts past the sample.
CAMPAIGN_FIRST_SEED = 1_000_000


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--server', required=True, help='the engine server program')
    parser.add_argument('--node', default='node', help='Node 20 or later')
    parser.add_argument('--onnxruntime', required=True,
                        help='the folder that holds node_modules/onnxruntime-node')
    parser.add_argument('--operators', default=os.path.join(
        HERE, '..', '..', '..', 'platform', 'engine', 'onnx', 'operators.cpp'),
                        help='the source file that lists the operators that the engine takes')
    parser.add_argument('--generators', default='',
                        help='folders to take the generators from first, apart by colons')
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    parser.add_argument('--time-limit', type=float, default=20,
                        help='seconds of one engine job before it counts as hung')
    parser.add_argument('--sanitized', action='store_true',
                        help='the engine server is built with sanitizers')
    commands = parser.add_subparsers(dest='command', required=True)
    campaign = commands.add_parser('campaign')
    campaign.add_argument('count', type=int, nargs='?', default=10000)
    campaign.add_argument('--first', type=int, default=CAMPAIGN_FIRST_SEED)
    campaign.add_argument('--out', default='oracle-failures')
    campaign.add_argument('--reduce-at-most', type=int, default=1000,
                          help='failures beyond this many are written as generated')
    sample = commands.add_parser('sample')
    sample.add_argument('--known', default=os.path.join(HERE, 'known_failures.txt'))
    known = commands.add_parser('known')
    known.add_argument('--write', required=True)
    case = commands.add_parser('case')
    case.add_argument('generator', choices=sorted(GENERATORS))
    case.add_argument('seed', type=int)
    settings = parser.parse_args(argv)
    settings.reference_script = os.path.join(HERE, 'reference.mjs')
    settings.reference_time_limit = 120
    return settings


# ---- The workers ---------------------------------------------------------------------------------

worker = None  # the state of this worker process


class Worker:
    def __init__(self, settings):
        # One thread for the generators' numerics too: there is one worker per core.
        for name in ('OMP_NUM_THREADS', 'MKL_NUM_THREADS', 'OPENBLAS_NUM_THREADS'):
            os.environ[name] = '1'
        sys.path[:0] = generator_folders(settings)
        self.generators = {}
        self.children = {}
        self.folder = tempfile.mkdtemp(prefix='oracle-')
        self.judge = judging.Judge(settings, self.folder)

    def generator(self, name):
        if name not in self.generators:
            self.generators[name] = importlib.import_module(GENERATORS[name])
        return self.generators[name]

    def make(self, name, seed):
        """The generated file. PyTorch's exports are made in a child process of their own, since
        PyTorch may end its process on a signal, which would leave the pool waiting for ever."""
        generator = self.generator(name)
        if name != 'torch':
            return generator.generate(seed)
        if name not in self.children:
            self.children[name] = GeneratorProcess(generator)
        return self.children[name].generate(seed)

    def judge_case(self, name, seed):
        """The verdict, and the operators of the file as generated."""
        try:
            model = self.make(name, seed)
        except Exception as error:  # pylint: disable=broad-except
            return judging.Verdict(judging.UNMADE, f'{type(error).__name__}: {error}'), set()
        operators = {node.op_type for node in model.graph.node}
        return self.judge.judge(model, judging.draw_inputs(model, seed)), operators

    def reduce_case(self, name, seed, verdict):
        model = self.make(name, seed)

        def fails_alike(candidate):
            found = self.judge.judge(candidate, judging.draw_inputs(candidate, seed))
            return found if found.kind == verdict.kind else None

        # Each try of a hung file takes the whole time limit.
        tries = 20 if verdict.kind == judging.HANG else 300
        smallest, found = reduction.reduce(model, fails_alike, tries)
        return smallest, found or verdict


class GeneratorProcess:
    """A generator served by a long-lived child process, started again where it ends."""

    def __init__(self, generator):
        self.generator = generator
        self.child = None
        self.connection = None

    def start(self):
        ours, theirs = multiprocessing.Pipe()
        self.child = os.fork()
        if self.child == 0:
            ours.close()
            self.serve(theirs)
            os._exit(0)  # pylint: disable=protected-access
        theirs.close()
        self.connection = ours

    def serve(self, connection):
        while True:
            try:
                seed = connection.recv()
            except EOFError:
                return
            try:  # a mark, then the file or the reason
                connection.send_bytes(b'M' + self.generator.generate(seed).SerializeToString())
            except Exception as error:  # pylint: disable=broad-except
                connection.send_bytes(b'E' + f'{type(error).__name__}: {error}'.encode())

    def generate(self, seed):
        if self.child is None:
            self.start()
        try:
            self.connection.send(seed)
            data = self.connection.recv_bytes()
        except (EOFError, OSError) as error:
            _, status = os.waitpid(self.child, 0)
            self.child = None
            self.connection.close()
            how = (f'on signal {os.WTERMSIG(status)}' if os.WIFSIGNALED(status)
                   else f'with status {os.waitstatus_to_exitcode(status)}')
            raise RuntimeError(f'the generator ended {how}') from error
        if not data.startswith(b'M'):
            raise RuntimeError(data[1:].decode(errors='replace'))
        model = onnx.ModelProto()
        model.ParseFromString(data[1:])
        return model

    def stop(self):
        if self.child is not None:
            self.connection.close()
            os.waitpid(self.child, 0)


def start_worker(settings):
    global worker  # pylint: disable=global-statement
    worker = Worker(settings)
    # A worker of a pool leaves through os._exit, which runs the finalisers but no atexit hook.
    multiprocessing.util.Finalize(worker, stop_worker, args=(worker,), exitpriority=10)


def stop_worker(state):
    for child in state.children.values():
        child.stop()
    state.judge.stop()
    shutil.rmtree(state.folder, ignore_errors=True)


def judge_task(task):
    name, seed = task
    verdict, operators = worker.judge_case(name, seed)
    return name, seed, verdict, operators


def reduce_task(task):
    name, seed, verdict, out = task
    if verdict.kind == judging.UNMADE:
        model, found = None, verdict
    else:
        model, found = worker.reduce_case(name, seed, verdict)
    write_case(out, name, seed, model, found)
    return name, seed, found, model


def write_case(out, name, seed, model, verdict):
    folder = os.path.join(out, verdict.kind.replace(' ', '-'))
    os.makedirs(folder, exist_ok=True)
    stem = os.path.join(folder, f'{name}-{seed}')
    text = f'verdict: {verdict.kind}\nengine or generator: {verdict.detail}\n'
    if model is not None:
        with open(stem + '.onnx', 'wb') as out_file:
            out_file.write(model.SerializeToString())
        try:
            text = reduction.text_form(model, verdict, name, seed)
        except Exception as error:  # pylint: disable=broad-except
            text += f'made by: {name} seed {seed}\n(no text form: {error!r})\n'
    with open(stem + '.txt', 'w', encoding='utf-8') as out_file:
        out_file.write(text)


class Pool:
    def __init__(self, settings):
        context = multiprocessing.get_context('fork')
        self.pool = context.Pool(settings.jobs, initializer=start_worker, initargs=(settings,))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.pool.close()
        self.pool.join()

    def map(self, function, tasks):
        return self.pool.imap_unordered(function, tasks, chunksize=1)


# ---- Runs ----------------------------------------------------------------------------------------

class Progress:
    """Counts the verdicts, and shows them every few seconds."""

    def __init__(self, total, every=5.0):
        self.total = total
        self.every = every
        self.counts = collections.Counter()
        self.start = self.shown = time.monotonic()

    def add(self, verdict):
        self.counts[verdict.kind] += 1
        now = time.monotonic()
        if now - self.shown >= self.every:
            self.shown = now
            self.show(now)

    def show(self, now):
        done = sum(self.counts.values())
        rate = done / max(now - self.start, 1e-9)
        left = (self.total - done) / rate if rate else 0
        print(f'{done}/{self.total} files ({100 * done / self.total:.1f} %), '
              f'{rate:.0f} files/s, {left / 60:.0f} min left; {self.summary()}', flush=True)

    def summary(self):
        return ', '.join(f'{self.counts[k]} {k}' for k in judging.VERDICTS if self.counts[k])

    def finish(self):
        elapsed = time.monotonic() - self.start
        done = sum(self.counts.values())
        print(f'{done} files in {elapsed:.1f} s ({done / max(elapsed, 1e-9):.1f} files/s)')
        for kind in judging.VERDICTS:
            print(f'  {self.counts[kind]:8d}  {kind}')


def judge_all(pool, tasks):
    """The verdict of each case, showing progress; and the operators that the files hold."""
    progress = Progress(len(tasks))
    verdicts, operators = {}, set()
    for name, seed, verdict, used in pool.map(judge_task, tasks):
        verdicts[name, seed] = verdict
        operators |= used
        progress.add(verdict)
    progress.finish()
    return verdicts, operators


def campaign(settings):
    graphs = range(settings.first, settings.first + settings.count)
    torch = range(settings.first, settings.first + max(settings.count // 10, 1))
    tasks = [('torch', s) for s in torch] + [('graphs', s) for s in graphs]
    shutil.rmtree(settings.out, ignore_errors=True)
    with Pool(settings) as pool:
        verdicts, _ = judge_all(pool, tasks)
        failures = sorted(key for key, verdict in verdicts.items() if verdict.failed)
        if failures:
            print(f'Reducing {min(len(failures), settings.reduce_at_most)} of the '
                  f'{len(failures)} failures into {settings.out}', flush=True)
        for key in failures[settings.reduce_at_most:]:
            model = worker_free_make(settings, *key)
            write_case(settings.out, *key, model, verdicts[key])
        reduce_tasks = [(*key, verdicts[key], settings.out)
                        for key in failures[:settings.reduce_at_most]]
        for name, seed, verdict, model in pool.map(reduce_task, reduce_tasks):
            nodes = len(model.graph.node) if model is not None else 0
            print(f'  {name} {seed}: {verdict.kind}, {nodes} nodes: {verdict.detail[:160]}',
                  flush=True)
    return 1 if failures else 0


def worker_free_make(settings, name, seed):
    sys.path[:0] = generator_folders(settings)
    try:
        return importlib.import_module(GENERATORS[name]).generate(seed)
    except Exception:  # pylint: disable=broad-except
        return None


def sample_tasks():
    """The slowest first, so that no worker is left with a long tail."""
    return [(name, seed) for name in ('torch', 'graphs') for seed in SAMPLE[name]]


def generator_folders(settings):
    return [folder for folder in settings.generators.split(':') if folder]


def missing_generators(settings):
    folders = generator_folders(settings) + [HERE]
    return [module for module in GENERATORS.values()
            if not any(os.path.exists(os.path.join(f, module + '.py')) for f in folders)]


def engine_operators(path):
    """The operators that the engine takes: the words of the strings of its operator table."""
    with open(path, encoding='utf-8') as source:
        text = source.read()
    table = re.search(r'kOperators\[\]\s*=\s*\{(.*?)\n\};', text, re.S)
    if table is None:
        raise SystemExit(f'{path} holds no table kOperators')
    words = ' '.join(re.findall(r'"([^"]*)"', table.group(1))).split()
    return set(words)


def read_known(path, sanitized):
    """The listed cases: (generator, seed) -> verdict. A line is
        <generator> <seed> <verdict, with - for spaces> [sanitized] : <cause>
    and one marked sanitized holds under sanitizers only."""
    known, under_sanitizers = {}, {}
    if not os.path.exists(path):
        return known
    with open(path, encoding='utf-8') as source:
        for line in source:
            head = line.split(':', 1)[0].split()
            if line.startswith('#') or len(head) < 3:
                continue
            only_sanitized = len(head) > 3 and head[3] == 'sanitized'
            entries = under_sanitizers if only_sanitized else known
            entries[head[0], int(head[1])] = head[2].replace('-', ' ')
    if sanitized:
        known.update(under_sanitizers)
    return known


def sample(settings):
    missing = missing_generators(settings)
    if missing:
        print('The sample needs the generators ' + ', '.join(m + '.py' for m in missing) +
              ' beside this script.')
        return 1
    known = read_known(settings.known, settings.sanitized)
    with Pool(settings) as pool:
        verdicts, operators = judge_all(pool, sample_tasks())
        # A corrupted heap need not end the same way each time: a listed file that passes is
        # tried again before it counts as mended.
        again = [key for key, verdict in verdicts.items() if key in known and not verdict.failed]
        for _ in range(RETRIES):
            for name, seed, verdict, _ in pool.map(judge_task, again):
                if verdict.failed:
                    verdicts[name, seed] = verdict
            again = [key for key in again if not verdicts[key].failed]
    problems = []
    unjudged = [v.detail for v in verdicts.values() if v.kind == judging.NOT_JUDGED]
    if len(unjudged) > MOST_UNJUDGED * len(verdicts):
        problems.append(f'ONNX Runtime ran only {len(verdicts) - len(unjudged)} of the '
                        f'{len(verdicts)} files; for example: ' + '; '.join(unjudged[:3]))
    unreached = sorted(engine_operators(settings.operators) - operators)
    if unreached:
        problems.append('The sample reaches no ' + ', '.join(unreached))
    for key, verdict in sorted(verdicts.items()):
        listed = known.get(key)
        if verdict.failed and listed is None:
            problems.append(f'{key[0]} {key[1]}: {verdict.kind}: {verdict.detail}')
        elif listed is not None and not verdict.failed and settings.sanitized:
            # The sanitizer's allocator can absorb an overflow in code that it does not see.
            print(f'{key[0]} {key[1]} is listed as {listed} but gives {verdict.kind} here')
        elif listed is not None and not verdict.failed:
            problems.append(f'{key[0]} {key[1]} is listed as {listed} but gives {verdict.kind}: '
                            'take it off the list')
        elif listed is not None and listed != verdict.kind:
            # A corrupted heap need not end the same way in every build: it still fails.
            print(f'{key[0]} {key[1]} is listed as {listed} and gives {verdict.kind}: '
                  f'{verdict.detail}')
    for line in problems:
        print(line)
    failing = sum(v.failed for v in verdicts.values())
    print(f'{failing} of the {len(verdicts)} files fail, {len(known)} of them are listed; '
          f'{len(problems)} problems')
    return 1 if problems else 0


def write_known(settings):
    """Rewrites the cases of this kind of build, keeping the other kind's and the causes that
    someone wrote for cases that still fail alike."""
    kept, causes = [], {}
    if os.path.exists(settings.write):
        with open(settings.write, encoding='utf-8') as source:
            for line in source:
                head = line.split(':', 1)[0].split()
                if line.startswith('#') or len(head) < 3:
                    continue
                only_sanitized = len(head) > 3 and head[3] == 'sanitized'
                if only_sanitized != settings.sanitized:
                    kept.append((head[0], int(head[1]), line.rstrip('\n')))
                else:
                    causes[head[0], int(head[1]), head[2]] = line.split(':', 1)[1].strip()
    with Pool(settings) as pool:
        verdicts, _ = judge_all(pool, sample_tasks())
        # A file that fails on one run of a few is listed too.
        for _ in range(RETRIES):
            for name, seed, verdict, _ in pool.map(judge_task, sample_tasks()):
                if verdict.failed and not verdicts[name, seed].failed:
                    verdicts[name, seed] = verdict
        plain = {} if not settings.sanitized else read_known(settings.write, False)
        failing = [(*key, verdict, None) for key, verdict in sorted(verdicts.items())
                   if verdict.failed and key not in plain]
        lines = []
        out = tempfile.mkdtemp(prefix='oracle-known-')
        for name, seed, verdict, model in pool.map(reduce_task, [(*f[:3], out) for f in failing]):
            kind = verdict.kind.replace(' ', '-')
            cause = causes.get((name, seed, kind)) or automatic_cause(verdict, model)
            marker = ' sanitized' if settings.sanitized else ''
            lines.append((name, seed, f'{name} {seed} {kind}{marker} : {cause}'))
        shutil.rmtree(out, ignore_errors=True)
    with open(settings.write, 'w', encoding='utf-8') as out_file:
        out_file.write(KNOWN_HEAD)
        for _, _, line in sorted(kept + lines):
            out_file.write(line + '\n')
    print(f'{len(lines)} cases written to {settings.write}')
    return 0


KNOWN_HEAD = """\
# The files of the engine test's sample that the engine still fails. A line is
#     <generator> <seed> <verdict> [sanitized] : <cause>
# with - for the spaces of the verdict; one marked sanitized fails under sanitizers only. The test
# fails on a failure that is not listed and on a listed case that no longer fails, so take a case
# off as soon as it is mended. Under sanitizers a listed case may pass: their allocator can absorb
# an overflow in OpenCV, which is not instrumented.
"""


def automatic_cause(verdict, model):
    """The reduced graph as its operators and the engine's line or error."""
    chain = ' -> '.join(node.op_type for node in model.graph.node) if model is not None else '?'
    detail = re.sub(r'^E/\w+: cannot load model [^:]*: ', '', verdict.detail)
    return f'{chain}: {detail[:200]}'


def one_case(settings):
    start_worker(settings)
    verdict, _ = worker.judge_case(settings.generator, settings.seed)
    print(f'{settings.generator} {settings.seed}: {verdict.kind}: {verdict.detail}')
    if verdict.failed and verdict.kind != judging.UNMADE:
        model, found = worker.reduce_case(settings.generator, settings.seed, verdict)
        print(reduction.text_form(model, found, settings.generator, settings.seed))
    return 1 if verdict.failed else 0


def main(argv):
    settings = parse_arguments(argv)
    if shutil.which(settings.node) is None:
        raise SystemExit(f'Node ({settings.node}) is missing; the comparison needs Node 20 or later')
    if not os.path.exists(os.path.join(settings.onnxruntime, 'node_modules', 'onnxruntime-node')):
        raise SystemExit(f'onnxruntime-node is not installed in {settings.onnxruntime}; ./dev test '
                         'installs it')
    missing = missing_generators(settings)
    if missing and settings.command != 'sample':
        raise SystemExit('The generators ' + ', '.join(m + '.py' for m in missing) +
                         f' are missing from {HERE}')
    run = {'campaign': campaign, 'sample': sample, 'known': write_known, 'case': one_case}
    return run[settings.command](settings)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
