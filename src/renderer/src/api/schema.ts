// A small description language for the records the pages exchange with the
// back end. Each description is a value (so a test can check a real reply
// against it) and a type (so code is typed by the same description):
//
//   const folder = record({ id: uuid, path: string, display_name: optional(string) })
//   type Folder = Infer<typeof folder>   // { id: string; path: string; display_name?: string }
//
// Nothing here runs on the page's hot paths; replies are trusted there.

/** A description of one JSON value of type T. */
export interface Schema<T> {
  readonly kind: string
  /** Phantom: carries T for `Infer`; never set. */
  readonly __type?: T
  /** Appends a text per problem found at `path` to `problems`. */
  check(value: unknown, path: string, problems: string[], options: CheckOptions): void
}

/** A record member that may be absent (never written as null). */
export interface OptionalField<T> {
  readonly optional: true
  readonly schema: Schema<T>
}

export interface CheckOptions {
  /** Members a record does not describe count as problems (a renamed field shows up twice). */
  strict: boolean
}

export type Infer<S> = S extends Schema<infer T> ? T : never

type Field = Schema<unknown> | OptionalField<unknown>
type Fields = Record<string, Field>
type FieldType<F> = F extends OptionalField<infer T> ? T : F extends Schema<infer T> ? T : never
type Simplify<T> = { [K in keyof T]: T[K] } & {}

export type RecordOf<F extends Fields> = Simplify<
  { -readonly [K in keyof F as F[K] extends OptionalField<unknown> ? never : K]: FieldType<F[K]> } & {
    -readonly [K in keyof F as F[K] extends OptionalField<unknown> ? K : never]?: FieldType<F[K]>
  }
>

function describe(value: unknown): string {
  if (value === null) return 'null'
  if (Array.isArray(value)) return 'array'
  return typeof value
}

function leaf<T>(kind: string, test: (v: unknown) => boolean): Schema<T> {
  return {
    kind,
    check(value, path, problems) {
      if (!test(value)) problems.push(`${path}: expected ${kind}, got ${describe(value)} ${JSON.stringify(value)}`)
    },
  }
}

const isInteger = (min: number, max: number) => (v: unknown) =>
  typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max

const UUID_TEXT = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/
// RFC 3339 in UTC as the back end writes it: "Z", a fraction only when not zero.
const UTC_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,9})?Z$/

export const string = leaf<string>('string', (v) => typeof v === 'string')
export const boolean = leaf<boolean>('boolean', (v) => typeof v === 'boolean')
export const number = leaf<number>('number', (v) => typeof v === 'number' && Number.isFinite(v))
export const u32 = leaf<number>('u32', isInteger(0, 4294967295))
export const i32 = leaf<number>('i32', isInteger(-2147483648, 2147483647))
/** A 64-bit count; JSON numbers beyond 2^53 lose precision, which no file size reaches. */
export const i64 = leaf<number>('i64', (v) => typeof v === 'number' && Number.isInteger(v))
export const uuid = leaf<string>('uuid', (v) => typeof v === 'string' && UUID_TEXT.test(v))
export const dateTime = leaf<string>('date-time', (v) => typeof v === 'string' && UTC_DATE_TIME.test(v))
export const jsonNull = leaf<null>('null', (v) => v === null)
export const unknown = leaf<unknown>('any value', () => true)

export function literal<const V extends readonly string[]>(...values: V): Schema<V[number]> {
  return leaf<V[number]>(`one of ${values.map((v) => JSON.stringify(v)).join(', ')}`, (v) =>
    values.includes(v as string),
  )
}

export function optional<T>(schema: Schema<T>): OptionalField<T> {
  return { optional: true, schema }
}

export function nullable<T>(schema: Schema<T>): Schema<T | null> {
  return {
    kind: `${schema.kind} or null`,
    check(value, path, problems, options) {
      if (value !== null) schema.check(value, path, problems, options)
    },
  }
}

export function list<T>(of: Schema<T>): Schema<T[]> {
  return {
    kind: `list of ${of.kind}`,
    check(value, path, problems, options) {
      if (!Array.isArray(value)) {
        problems.push(`${path}: expected a list, got ${describe(value)}`)
        return
      }
      value.forEach((v, i) => of.check(v, `${path}[${i}]`, problems, options))
    },
  }
}

/** A JSON object used as a map: any keys, every value of one kind. */
export function map<T>(of: Schema<T>): Schema<Record<string, T>> {
  return {
    kind: `map of ${of.kind}`,
    check(value, path, problems, options) {
      if (value === null || typeof value !== 'object' || Array.isArray(value)) {
        problems.push(`${path}: expected an object, got ${describe(value)}`)
        return
      }
      for (const [k, v] of Object.entries(value)) of.check(v, `${path}[${JSON.stringify(k)}]`, problems, options)
    },
  }
}

/** The first alternative that fits without problems wins. */
export function union<const S extends readonly Schema<unknown>[]>(...of: S): Schema<Infer<S[number]>> {
  return {
    kind: of.map((s) => s.kind).join(' | '),
    check(value, path, problems, options) {
      for (const s of of) {
        const local: string[] = []
        s.check(value, path, local, options)
        if (local.length === 0) return
      }
      problems.push(`${path}: expected ${of.map((s) => s.kind).join(' | ')}, got ${JSON.stringify(value)}`)
    },
  }
}

export interface RecordSchema<F extends Fields> extends Schema<RecordOf<F>> {
  readonly fields: F
}

export function record<const F extends Fields>(name: string, fields: F): RecordSchema<F> {
  return {
    kind: name,
    fields,
    check(value, path, problems, options) {
      if (value === null || typeof value !== 'object' || Array.isArray(value)) {
        problems.push(`${path}: expected ${name} (an object), got ${describe(value)}`)
        return
      }
      const obj = value as Record<string, unknown>
      for (const [key, field] of Object.entries(fields)) {
        const at = path ? `${path}.${key}` : key
        const isOptional = 'optional' in field
        if (!(key in obj)) {
          if (!isOptional) problems.push(`${at}: missing field of ${name}`)
          continue
        }
        // An unset optional member is left out; null only where the schema says nullable.
        const schema = isOptional ? (field as OptionalField<unknown>).schema : (field as Schema<unknown>)
        schema.check(obj[key], at, problems, options)
      }
      if (options.strict) {
        for (const key of Object.keys(obj)) {
          if (!(key in fields)) problems.push(`${path ? `${path}.` : ''}${key}: not a field of ${name}`)
        }
      }
    },
  }
}

/** Every problem of `value` against `schema` (empty when it fits). */
export function problemsOf(schema: Schema<unknown>, value: unknown, options: CheckOptions = { strict: true }): string[] {
  const problems: string[] = []
  schema.check(value, '', problems, options)
  return problems.map((p) => (p.startsWith(':') ? `(value)${p}` : p))
}
