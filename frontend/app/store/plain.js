// The store carries plain JSON values only (texts, finite numbers, booleans,
// null, arrays and plain objects), so that its interface can be forwarded to
// a second clinic PC as JSON without losing or changing anything.

export function plainProblem(value, where = 'value', depth = 0) {
  if (depth > 32) return `${where} is nested too deeply`;
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return null;
  if (typeof value === 'number') return Number.isFinite(value) ? null : `${where} is not a finite number`;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      const problem = plainProblem(value[i], `${where}[${i}]`, depth + 1);
      if (problem) return problem;
    }
    return null;
  }
  if (typeof value === 'object') {
    const proto = Object.getPrototypeOf(value);
    if (proto !== Object.prototype && proto !== null) return `${where} is not a plain object`;
    for (const key of Object.keys(value)) {
      const problem = plainProblem(value[key], `${where}.${key}`, depth + 1);
      if (problem) return problem;
    }
    return null;
  }
  return `${where} is ${typeof value}, not JSON`;
}
