// The viewer's file tree from code_tree's flat list of "/"-separated paths:
// at every level folders first, each group in name order.
export interface TreeNode {
  name: string;
  // The path up to and including this node.
  path: string;
  // None for a file.
  children?: TreeNode[];
}

const byName = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function sortLevel(nodes: TreeNode[]): TreeNode[] {
  for (const node of nodes) if (node.children) sortLevel(node.children);
  return nodes.sort((a, b) => Number(!a.children) - Number(!b.children) || byName.compare(a.name, b.name));
}

export function buildTree(files: readonly string[]): TreeNode[] {
  const root: TreeNode[] = [];
  const folders = new Map<string, TreeNode[]>([['', root]]);
  for (const file of files) {
    const parts = file.split('/').filter(Boolean);
    let level = root;
    let prefix = '';
    parts.forEach((name, index) => {
      prefix = prefix ? `${prefix}/${name}` : name;
      if (index === parts.length - 1) {
        level.push({ name, path: prefix });
        return;
      }
      let children = folders.get(prefix);
      if (!children) {
        children = [];
        folders.set(prefix, children);
        level.push({ name, path: prefix, children });
      }
      level = children;
    });
  }
  return sortLevel(root);
}

// The folders to expand so that a file shows: every prefix of its path.
export function foldersOf(path: string): string[] {
  const parts = path.split('/');
  return parts.slice(0, -1).map((_, index) => parts.slice(0, index + 1).join('/'));
}
