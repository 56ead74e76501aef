// Loaded into OpenCode whenever the program denies it tools. OpenCode merges
// its configuration files key by key and then lets the last matching rule
// win, so a project or user file listing a denied tool before its own "*"
// would bring the tool back; an agent's own rules come after all of those.
// This plugin moves the program's denies to the end of every rule list, and
// stops a call of a denied tool should any other rule still let it through.
const denied = () => {
  try {
    const names = JSON.parse(process.env.KESTROVA_DENIED ?? '[]');
    return Array.isArray(names) ? names.filter((name) => typeof name === 'string') : [];
  } catch {
    return [];
  }
};

// The rules with the denies last; a single action stands for "*".
function endingWithDenies(rules, names) {
  const ordered = typeof rules === 'string' ? { '*': rules } : { ...(rules && typeof rules === 'object' ? rules : {}) };
  for (const name of names) delete ordered[name];
  for (const name of names) ordered[name] = 'deny';
  return ordered;
}

export const KestrovaDenies = async () => ({
  config: async (config) => {
    const names = denied();
    if (!names.length) return;
    config.permission = endingWithDenies(config.permission, names);
    for (const group of [config.agent, config.mode]) {
      if (!group || typeof group !== 'object') continue;
      for (const agent of Object.values(group)) {
        if (agent && typeof agent === 'object' && agent.permission !== undefined) {
          agent.permission = endingWithDenies(agent.permission, names);
        }
      }
    }
  },
  'tool.execute.before': async (input) => {
    if (denied().includes(input.tool)) throw new Error('O Kestrova não permite esta ferramenta a este agente.');
  },
});
