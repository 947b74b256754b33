// Parses Swift files with tree-sitter-swift and prints what the library tests
// check, as JSON: parse errors, declared functions with their labels and
// defaults, shell(...) calls and Process() objects.
'use strict';
const fs = require('fs');
const path = require('path');
const Parser = require(path.join(__dirname, 'node_modules', 'tree-sitter'));
const Swift = require(path.join(__dirname, 'node_modules', 'tree-sitter-swift'));

const parser = new Parser();
parser.setLanguage(Swift);

function walk(node, visit) {
  visit(node);
  for (let i = 0; i < node.childCount; i++) walk(node.child(i), visit);
}

function enclosingFunction(node) {
  for (let n = node.parent; n; n = n.parent) {
    if (n.type === 'function_declaration') return n;
  }
  return null;
}

function functionName(fn) {
  const name = fn && fn.childForFieldName('name');
  return name ? name.text : null;
}

function describe(file) {
  const source = fs.readFileSync(file, 'utf8');
  // Large scripts need a buffer beyond the default.
  const tree = parser.parse(source, undefined, { bufferSize: Math.max(65536, source.length * 2) });
  const result = { file, errors: [], functions: [], shellCalls: [], processes: [] };
  walk(tree.rootNode, (node) => {
    if (node.type === 'ERROR' || node.isMissing) {
      result.errors.push({ type: node.isMissing ? 'MISSING ' + node.type : 'ERROR', line: node.startPosition.row + 1,
                           text: node.text.slice(0, 80) });
    }
    if (node.type === 'function_declaration') {
      const params = [];
      for (let i = 0; i < node.namedChildCount; i++) {
        const child = node.namedChild(i);
        if (child.type !== 'parameter') continue;
        const external = child.childForFieldName('external_name');
        const names = child.children.filter((c) => c.type === 'simple_identifier');
        const internal = names.length ? names[names.length - 1].text : null;
        // A default value follows the parameter as "= value" among the
        // declaration's children.
        let defaultValue = null;
        const next = child.nextSibling;
        if (next && next.type === '=' && next.nextSibling) defaultValue = next.nextSibling.text;
        params.push({ label: external ? external.text : internal, name: internal, default: defaultValue });
      }
      result.functions.push({ name: functionName(node), line: node.startPosition.row + 1, params });
    }
    if (node.type === 'call_expression') {
      const callee = node.child(0);
      if (callee && callee.type === 'simple_identifier' && callee.text === 'shell') {
        const args = node.text.slice(callee.text.length);
        const literal = /^\(\s*"(?:[^"\\]|\\[^(])*"\s*\)$/.test(args);
        result.shellCalls.push({ line: node.startPosition.row + 1, in: functionName(enclosingFunction(node)),
                                 plainLiteral: literal });
      }
      if (callee && callee.type === 'simple_identifier' && callee.text === 'Process') {
        const fn = enclosingFunction(node);
        const body = fn ? fn.text : source;
        result.processes.push({ line: node.startPosition.row + 1, in: functionName(fn),
                                hasArguments: /\.arguments\s*=\s*[\[a-zA-Z]/.test(body) });
      }
    }
  });
  return result;
}

const out = process.argv.slice(2).map(describe);
process.stdout.write(JSON.stringify(out, null, 1) + '\n');
